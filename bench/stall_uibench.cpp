// How the interface thread fares while the LIMS or the disk stalls: the longest gap between two
// turns of its event loop and the 99th percentile (the responsiveness probe, LoopProbe), the
// time to the wait window, and the time until the technician is told (the flow's call returns
// with its outcome). Each case runs once, with the installation's default bounds and the real
// wait window (offscreen):
//   - LimsStoppedDuringSave: orvane-lims-server stopped (SIGSTOP) just before a count's save, the
//     kept-open connection idle for 6 s as after a count;
//   - SwallowingLinkDuringRackLoad: a rack load through a link that accepts and never answers;
//   - LinkCutMidAnswer: a rack load whose answer is cut after its first bytes;
//   - LogFileStalled: a count whose log file is a FIFO nobody reads; the technician presses
//     Stop waiting as soon as it is offered (the disk has no time-out of its own).
// Needs FreeTDS's ODBC driver (tdsodbc) for the first three. Run it by hand:
//   build/bench/stall_uibench
#include "LinkCutProxy.h"
#include "OdbcTestSetup.h"
#include "app/BenchModels.h"
#include "bath/TestBench.h"
#include "db/Database.h"
#include "db/OdbcConnector.h"
#include "lims/DemoSeed.h"
#include "lims/LimsConnectors.h"
#include "racks/Rack.h"
#include "results/PrtCount.h"
#include "seams/AppContext.h"
#include "seams/LoopProbe.h"
#include "seams/ui/UiDialogs.h"
#include "seams/ui/UiHelpers.h"
#include "support/LimsServerProcess.h"
#include "support/SwallowingListener.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The program's dialogs, timed: when the wait window first shows, when the technician is told.
// Alerts and questions are noted, not shown (nobody would answer them here).
class TimedDialogs : public UiDialogs {
public:
    explicit TimedDialogs(AppContext& ctx) : UiDialogs(ctx) { clock.start(); }
    void alert(const QString&) override {
        if (toldMs < 0)
            toldMs = clock.elapsed();
    }
    int yesNo(const QString&, int, int) override { return AnswerNo; }
    void beginWait(std::function<void()> stop) override {
        m_stop = stop;
        UiDialogs::beginWait(std::move(stop));
    }
    void showWait(const WaitView& view) override {
        if (shownMs < 0)
            shownMs = clock.elapsed();
        UiDialogs::showWait(view);
        if (pressStopWhenOffered && view.stopOffered && m_stop)
            m_stop();
    }
    void restart() {
        clock.restart();
        shownMs = toldMs = -1;
    }

    QElapsedTimer clock;
    qint64 shownMs = -1;
    qint64 toldMs = -1;
    bool pressStopWhenOffered = false;

private:
    std::function<void()> m_stop;
};

// A bench over a context of its own: the program's waiter and dialogs.
struct Bench {
    Bench() {
        ctx.setDialogs(dialogs);
        ctx.setClock(std::make_shared<SystemClock>());
    }
    AppContext ctx;
    std::shared_ptr<TimedDialogs> dialogs = std::make_shared<TimedDialogs>(ctx);
    BenchModels models{ctx};
};

// Runs the flow under the probe and reports the figures.
void measure(benchmark::State& state, Bench& bench, const std::function<void()>& flow) {
    LoopProbe probe(std::chrono::milliseconds(5));
    bench.dialogs->restart();
    QElapsedTimer whole;
    whole.start();
    probe.start();
    flow();
    probe.stop();
    const double seconds = double(whole.nsecsElapsed()) / 1e9;
    state.SetIterationTime(seconds);
    state.counters["gap_max_ms"] = double(probe.longestGap().count()) / 1000.0;
    state.counters["gap_p99_ms"] = double(probe.percentile(0.99).count()) / 1000.0;
    state.counters["window_s"] = double(bench.dialogs->shownMs) / 1000.0;
    state.counters["told_s"] = seconds;
    state.counters["turns"] = probe.turns();
}

struct Laboratory {
    Laboratory() {
        QString message;
        seeded = seedDemoLims(database(), false, &message);
        ready = seeded && !OdbcTestSetup::freeTdsDriverPath().isEmpty() &&
                OdbcTestSetup::instance().ready() && server.start(database());
    }
    QString database() const { return dir.filePath(QStringLiteral("lims.sqlite")); }
    QString throughPort(quint16 port) const {
        return server.connectionString().replace(QStringLiteral("Port=%1;").arg(server.port()),
                                                 QStringLiteral("Port=%1;").arg(port));
    }
    QTemporaryDir dir;
    bool seeded = false;
    bool ready = false;
    LimsServerProcess server;
};

Laboratory& laboratory() {
    static Laboratory lab;
    return lab;
}

void BM_LimsStoppedDuringSave(benchmark::State& state) {
    Laboratory& lab = laboratory();
    if (!lab.ready) {
        state.SkipWithError("no training LIMS server over FreeTDS");
        return;
    }
    for (auto _ : state) {
        Bench bench;
        bench.ctx.setConnector(std::make_shared<OdbcConnector>());
        bench.ctx.setConnectionString(lab.server.connectionString());
        bench.ctx.db().Get_Recordset(QStringLiteral("select 1 as A"), false);
        // As after a count: the kept-open connection has stood idle for a while.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        const pid_t server = pid_t(lab.server.pid());
        ::kill(server, SIGSTOP);
        measure(state, bench, [&] {
            bench.models.prtCount().Save_Results(QStringLiteral("01100601"), 123, 20, 6785, 2818,
                                                 408, 133, 18, 0, 0, QString());
        });
        ::kill(server, SIGCONT);
        state.counters["saved"] = bench.models.prtCount().saveOk ? 1 : 0;
    }
}
BENCHMARK(BM_LimsStoppedDuringSave)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SwallowingLinkDuringRackLoad(benchmark::State& state) {
    Laboratory& lab = laboratory();
    if (!lab.ready) {
        state.SkipWithError("no training LIMS server over FreeTDS");
        return;
    }
    for (auto _ : state) {
        SwallowingListener swallower;
        Bench bench;
        bench.ctx.setConnector(std::make_shared<OdbcConnector>());
        bench.ctx.setConnectionString(lab.throughPort(swallower.port()));
        measure(state, bench, [&] {
            bench.models.rack().Rack_Load(QStringLiteral("PC RACK 01"), QStringLiteral("PrtCount"));
        });
    }
}
BENCHMARK(BM_SwallowingLinkDuringRackLoad)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_LinkCutMidAnswer(benchmark::State& state) {
    Laboratory& lab = laboratory();
    if (!lab.ready) {
        state.SkipWithError("no training LIMS server over FreeTDS");
        return;
    }
    for (auto _ : state) {
        LinkCutProxy proxy(QStringLiteral("127.0.0.1"), lab.server.port());
        QString error;
        proxy.start(&error);
        Bench bench;
        bench.ctx.setConnector(std::make_shared<OdbcConnector>());
        bench.ctx.setConnectionString(lab.throughPort(proxy.port()));
        bench.ctx.db().Get_Recordset(QStringLiteral("select 1 as A"), false);
        proxy.addRule(
            {QStringLiteral("outstanding_rackTests"), LinkCutProxy::Cut::DuringAnswer, 1, 1.0, 20});
        measure(state, bench, [&] {
            bench.models.rack().Rack_Load(QStringLiteral("PC RACK 01"), QStringLiteral("PrtCount"));
        });
        state.counters["positions"] = bench.models.rack().posCount();
        proxy.stop();
    }
}
BENCHMARK(BM_LinkCutMidAnswer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LogFileStalled(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("PC_Active.csv")));
        ::mkfifo(fifo.constData(), 0600);
        QString message;
        seedDemoLims(dir.filePath(QStringLiteral("lims.sqlite")), false, &message);
        Bench bench;
        bench.ctx.setConnector(makeLimsConnector());
        bench.ctx.setConnectionString(QString::fromLatin1(kEmbeddedLimsPrefix) +
                                      dir.filePath(QStringLiteral("lims.sqlite")));
        bench.dialogs->pressStopWhenOffered = true;
        TestBench& testBench = bench.models.bench();
        testBench.logFolder = dir.path();
        testBench.run.Current_Task = QStringLiteral("01100601");
        measure(state, bench, [&] {
            testBench.process_data(QStringLiteral(
                "!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,100.00,"
                "100.00,4446,908,51,13,0,0,0,0,20.00,03/26/04,12:05:03,LAB.TECH,01100601,SAMPLE,"
                ",,"));
        });
        state.counters["unsaved"] = testBench.pendingCounts().size();
        // A reader at last, so the writer can finish.
        const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        testBench.waitForLogs();
        ::close(reader);
    }
}
BENCHMARK(BM_LogFileStalled)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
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
