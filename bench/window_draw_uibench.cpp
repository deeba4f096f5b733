// What the windows cost on the user-interface thread, offscreen: one bath timer tick with 30
// occupied positions (the bench's logic and the test window's redraw, painting included), and a
// rack of 100 or 24 samples drawn in the rack window (painting included).
//
// The button pictures are drawn once per run by scripts/make-pictures.sh into a temporary
// folder (ORVANE_BENCH_PICTURES names a folder that already holds them).
#include "app/BenchModels.h"
#include "app/ui/UiWindows.h"
#include "bath/ui/Form_Test.h"
#include "db/LimsConnector.h"
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "racks/ui/Form_Rack.h"
#include "seams/AppContext.h"
#include "seams/Clock.h"
#include "seams/ui/UiHelpers.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

QString pictureFolder() {
    if (const char* folder = std::getenv("ORVANE_BENCH_PICTURES"))
        return QDir(QString::fromLocal8Bit(folder)).absolutePath() + QLatin1Char('/');
    static QTemporaryDir dir;
    static const bool drawn =
        QProcess::execute(
            QStringLiteral("bash"),
            {QStringLiteral(ORVANE_SOURCE_DIR "/scripts/make-pictures.sh"), dir.path()}) == 0;
    if (!drawn)
        std::fprintf(stderr, "the pictures could not be drawn; buttons stay text\n");
    return dir.path() + QLatin1Char('/');
}

void flushPainting() {
    // Posted layout requests, then the update requests that paint into the backing store.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Answers a rack's positions: READY samples at every priority, a few DONE.
class RackLims : public LimsConnector {
public:
    int positions = 100;
    StatementOutcome execute(const ConnectionRequest&, const QString& sql) override {
        StatementOutcome outcome;
        if (sql.contains(QLatin1String("outstanding_racks"))) {
            outcome.rows =
                ResultSet({QStringLiteral("RACK_ID"), QStringLiteral("RACK_DESC")},
                          {{900, QStringLiteral("RACK A")}, {901, QStringLiteral("RACK B")}});
            return outcome;
        }
        if (!sql.contains(QLatin1String("outstanding_rackTests")))
            return outcome;
        const int rackNo = sql.contains(QLatin1String("RACK B")) ? 1 : 0;
        static const char* const priorities[] = {"NORMAL", "RUSH",   "NORMAL",  "URGENT",
                                                 "RETEST", "NORMAL", "CRITICAL"};
        QVector<ResultSet::Row> rows;
        for (int p = 0; p < positions; ++p) {
            const int n = p + rackNo * 3;
            rows.append({900 + rackNo, QStringLiteral("AVAILABLE"), QVariant(), QVariant(), p + 1,
                         QDateTime(QDate(2026, 12, 1), QTime(8, 0)),
                         n % 9 == 4 ? QStringLiteral("DONE") : QStringLiteral("READY"),
                         QString::fromLatin1(priorities[n % 7]), n % 7 == 4 ? 2 : 1,
                         QString::number(20000001 + rackNo * 1000 + p), 700001 + p,
                         QStringLiteral("QTAMIS"), QStringLiteral("SCL-%1").arg(p), 0, QVariant()});
        }
        outcome.rows =
            ResultSet({"RACK_ID", "CURRENT_RACK_STATUS", "CURR_USER", "CURR_STATION", "POSITION",
                       "RECEIVED_DATETIME", "STATUS", "PRIORITY", "RUN_NO", "WORK_ORDER_NO",
                       "LAB_ID", "LAB_CODE", "COMPONENT_CODE", "DOPICTURE", "DESIRED_WEIGHT"},
                      rows);
        return outcome;
    }
};

void BM_BathTickThirtyPositionsWindow(benchmark::State& state) {
    AppContext ctx;
    auto clock = std::make_shared<ManualClock>();
    ctx.setClock(clock);
    ctx.setConnector(std::make_shared<RackLims>());
    BenchModels models(ctx);
    Form_Test window(ctx, models.bench(), models.rackSession(), models.rack(), models.prtCount());
    ctx.setImageFolder(pictureFolder());
    TestBench& bench = window.bench;
    window.show(); // loads the bath (empty here) and the settings
    flushPainting();
    bench.pc.SAMPLE_SHAKE_TIME = 60;
    bench.pc.SAMPLE_BATH_TIME = 100000;
    for (int i = 0; i < TestBench::kBathPositions; ++i) {
        BathSlot& slot = bench.bath[i];
        slot.woCaption = QStringLiteral("0110%1 ").arg(i, 4, 10, QLatin1Char('0'));
        slot.entryTime = clock->now().addSecs(-120 - i);
        slot.endTime = slot.entryTime.addSecs(bench.pc.SAMPLE_BATH_TIME);
        slot.isoCaption = QStringLiteral("16/14/11 ");
        slot.rackDesc = QStringLiteral("PC RACK 01");
        slot.isoBack = Rgb{65, 203, 81};
        slot.pictureState = i % 5 == 0 ? QStringLiteral("retest") : QStringLiteral("normal");
        slot.inBathCaption = QStringLiteral("SHAKE");
    }
    window.refreshView();
    flushPainting();
    for (auto _ : state) {
        clock->advance(1);
        bench.Timer1_Timer();
        flushPainting();
    }
}
BENCHMARK(BM_BathTickThirtyPositionsWindow)->Unit(benchmark::kMicrosecond);

struct RackWindow {
    explicit RackWindow(int positions) {
        lims->positions = positions;
        ctx.setConnector(lims);
        models.employee().Station = QStringLiteral("PARTICLE COUNT");
        ctx.setImageFolder(pictureFolder());
        window.resize(scaled(1024), scaled(1000));
        // Shown without a test group, the window loads no rack: it shows its empty tiles.
        window.show();
        flushPainting();
        models.station().Test_Group = QStringLiteral("PrtCount");
    }
    void load(const QString& desc) {
        models.rack().Initialize_pos();
        models.rack().Rack_Desc = desc;
        models.rack().Rack_Load(desc, models.station().Test_Group);
    }
    std::shared_ptr<RackLims> lims = std::make_shared<RackLims>();
    AppContext ctx;
    BenchModels models{ctx};
    Form_Rack window{ctx, models.rackSession(), models.rack(), models.employee()};
};

// A rack drawn in a window that shows the least number of tiles (as after start-up).
void BM_RackDrawFirst(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto rack = std::make_unique<RackWindow>(int(state.range(0)));
        rack->load(QStringLiteral("RACK A"));
        state.ResumeTiming();
        rack->window.session().showLoadedRack();
        flushPainting();
        state.PauseTiming();
        rack.reset();
        state.ResumeTiming();
    }
}
// Each new window waits a second for its automatic (empty) rack choice: a fixed number of runs.
BENCHMARK(BM_RackDrawFirst)->Arg(100)->Arg(24)->Iterations(10)->Unit(benchmark::kMillisecond);

// Moving from one rack to another of the same size: every tile changes.
void BM_RackDrawNext(benchmark::State& state) {
    RackWindow rack(int(state.range(0)));
    bool second = false;
    for (auto _ : state) {
        state.PauseTiming();
        rack.load(second ? QStringLiteral("RACK B") : QStringLiteral("RACK A"));
        second = !second;
        state.ResumeTiming();
        rack.window.session().showLoadedRack();
        flushPainting();
    }
}
BENCHMARK(BM_RackDrawNext)->Arg(100)->Arg(24)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // As the program does.
    pinLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installFontSubstitutes();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
