// Judging one counter report and one bath timer tick, the two things the bench does on the
// user-interface thread while the technician waits.
#include "app/BenchModels.h"
#include "bath/TestBench.h"
#include "db/LimsConnector.h"
#include "seams/AppContext.h"
#include "seams/Clock.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

// Answers every statement with an empty outcome, so judging a report never waits on a LIMS.
class SilentLims : public LimsConnector {
public:
    StatementOutcome execute(const ConnectionRequest&, const QString&) override { return {}; }
};

// A check report as the counter sends it, its task field CHECK to match the task set before each
// call.
const QString kReport = QStringLiteral(
    "!S\r\n!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,100.00,100.00,"
    "4446,908,51,13,0,0,0,0,20.00,03/26/04,12:05:03,LAB.TECH,22222222,CHECK,,,\r");

void BM_ProcessCheckReport(benchmark::State& state) {
    AppContext ctx;
    ctx.setConnector(std::make_shared<SilentLims>());
    // Debug mode writes no log files, so only the judging is timed.
    ctx.setDebugMode(true); // no log files: the judging alone
    BenchModels models(ctx);
    TestBench& bench = models.bench();
    for (auto _ : state) {
        // Set before every call, so each iteration judges the same report as a check.
        bench.run.Current_Task = QStringLiteral("CHECK");
        bench.process_data(kReport);
        benchmark::DoNotOptimize(bench.h0);
    }
}
BENCHMARK(BM_ProcessCheckReport);

void BM_BathTimerTickThirtyPositions(benchmark::State& state) {
    AppContext ctx;
    auto clock = std::make_shared<ManualClock>();
    ctx.setClock(clock);
    BenchModels models(ctx);
    TestBench& bench = models.bench();
    // Shake time 60 s and bath time 100000 s: every slot below entered at least 120 s before the
    // first tick, so it is past its shake, and its end lies 100000 s after entry.
    bench.pc.SAMPLE_SHAKE_TIME = 60;
    bench.pc.SAMPLE_BATH_TIME = 100000;
    for (int i = 0; i < TestBench::kBathPositions; ++i) {
        BathSlot& slot = bench.bath[i];
        // Caption "0110" plus the position padded to four digits and a space, e.g. position 7
        // gives "01100007 ".
        slot.woCaption = QStringLiteral("0110%1 ").arg(i, 4, 10, QLatin1Char('0'));
        slot.entryTime = clock->now().addSecs(-120 - i);
        slot.endTime = slot.entryTime.addSecs(bench.pc.SAMPLE_BATH_TIME);
    }
    for (auto _ : state) {
        // The manual clock moves one second per tick, so each tick sees a later time.
        clock->advance(1);
        bench.Timer1_Timer();
        benchmark::DoNotOptimize(bench.bath);
    }
}
BENCHMARK(BM_BathTimerTickThirtyPositions);

} // namespace

int main(int argc, char** argv) {
    // The Qt application exists for the whole run, before any benchmark builds the bench's models.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
