// Cost of one statement against the embedded LIMS: parse, run, answer and journal, for the
// statements the bench sends most.
#include "db/SafeFiles.h"
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "lims/TsqlParser.h"
#include "results/PrtCount.h"
#include "support/RecordingVfs.h"

#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

struct Lab {
    Lab()
        : path(dir.filePath("bench-lims.sqlite")), seeded(seedDemoLims(path, false, nullptr)),
          lims(path) {}
    QTemporaryDir dir;
    QString path;
    bool seeded;
    EmbeddedLims lims;
};

Lab& lab() {
    static Lab instance;
    return instance;
}

void runStatement(benchmark::State& state, const QString& sql) {
    EmbeddedLims& lims = lab().lims;
    for (auto _ : state) {
        StatementOutcome outcome = lims.execute(sql);
        benchmark::DoNotOptimize(outcome.rows.rowCount());
        if (!outcome.errors.isEmpty()) {
            state.SkipWithError(outcome.errors.first().description.toUtf8().constData());
            break;
        }
    }
}

void BM_Login(benchmark::State& state) {
    runStatement(state, "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'demo3', "
                        "@labcode = 'QTAMIS'");
}
void BM_RackLoad(benchmark::State& state) {
    runStatement(state, "exec labrack.dbo.outstanding_rackTests @rack_desc = 'PC RACK 01', "
                        "@test_group = 'PrtCount'");
}
void BM_OutstandingRacks(benchmark::State& state) {
    runStatement(state, "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                        "'PrtCount' , @priority = null");
}
void BM_History(benchmark::State& state) {
    runStatement(state, "exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'");
}
void BM_TestGroupCount(benchmark::State& state) {
    runStatement(state, "select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') ");
}
void BM_Documents(benchmark::State& state) {
    runStatement(state, "select * from sop.dbo.documents (nolock) where charindex('PrtCount;', "
                        "Test_Group) > 0");
}
void BM_RackGetPut(benchmark::State& state) {
    EmbeddedLims& lims = lab().lims;
    const QString get = "exec labrack.dbo.rack_acquisition_upd @rack_id = 1002, @emp_num = 101, "
                        "@station = 'PARTICLE COUNT', @action = 'GET'";
    const QString put = "exec labrack.dbo.rack_acquisition_upd @rack_id = 1002, @emp_num = 101, "
                        "@station = 'PARTICLE COUNT', @action = 'PUT'";
    for (auto _ : state) {
        benchmark::DoNotOptimize(lims.execute(get).rows.rowCount());
        benchmark::DoNotOptimize(lims.execute(put).rows.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
void BM_BathAddDelete(benchmark::State& state) {
    EmbeddedLims& lims = lab().lims;
    const QString add = "exec labrack.dbo.set_PC_Bath @sampleId = '01100602', @extra = 'RD=PC "
                        "RACK 01RID=1001', @empNum = 101, @position = 1, @instrumentId = 'PC002', "
                        "@action = 'ADD', @test = 0";
    const QString remove = "exec labrack.dbo.set_PC_Bath @sampleId = '01100602', @extra = null, "
                           "@empNum = 101, @position = 1, @action = 'DELETE', @test = 0";
    for (auto _ : state) {
        benchmark::DoNotOptimize(lims.execute(add).rows.rowCount());
        benchmark::DoNotOptimize(lims.execute(remove).rows.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
// A count's save and the repeat that makes its test wait again, on a laboratory of their own,
// with the syncs SQLite asks for counted: Arg 1 syncs every commit (synchronous = FULL, what
// the LIMS runs), Arg 0 is NORMAL (a commit's log is synced only at checkpoints).
void BM_SaveCycle(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench-lims.sqlite");
    if (!seedDemoLims(path, false, nullptr)) {
        state.SkipWithError("seed failed");
        return;
    }
    std::atomic<long> syncs{0};
    RecordingVfs vfs(dir.path());
    setFileOpObserver([&syncs](const FileOp& op) {
        if (op.kind == FileOp::Sync)
            ++syncs;
    });
    {
        EmbeddedLims lims(path);
        if (state.range(0) == 0)
            lims.db().exec("PRAGMA synchronous = NORMAL");
        const QString save =
            PrtCount::saveStatement("01100645", 101, 20, 6785, 2818, 408, 133, 18, 0, 0);
        const QString repeat = PrtCount::redoStatement("01100645", "Bench Tech");
        syncs = 0;
        for (auto _ : state) {
            StatementOutcome saved = lims.execute(save);
            StatementOutcome repeated = lims.execute(repeat);
            if (!saved.errors.isEmpty() || !repeated.errors.isEmpty()) {
                state.SkipWithError("the save or the repeat failed");
                break;
            }
        }
        state.counters["syncs"] =
            benchmark::Counter(double(syncs.load()), benchmark::Counter::kAvgIterations);
    }
    setFileOpObserver(nullptr);
}
void BM_ParseOnly(benchmark::State& state) {
    const QString sql =
        "exec Lab.dbo.import_PC002 @labnumber = '01100663', @instrumentid = 'PC002', @filename = "
        "'USER_INTERFACE', @labcode = 'QTAMIS', @method = 'ISO4406', @sampleVolume = '20', "
        "@factorVolume = 1, @pc2m = '6785', @pc5m = '2818', @pc15m = '408', @pc25m = '133', "
        "@pc50m = '18', @pc100m = '0', @pc200m = '0', @empnum = 123, @test = 'N' ";
    for (auto _ : state)
        benchmark::DoNotOptimize(tsql::parseCall(tsql::tokenize(sql)));
}

BENCHMARK(BM_Login);
BENCHMARK(BM_RackLoad);
BENCHMARK(BM_OutstandingRacks);
BENCHMARK(BM_History);
BENCHMARK(BM_TestGroupCount);
BENCHMARK(BM_Documents);
BENCHMARK(BM_RackGetPut);
BENCHMARK(BM_BathAddDelete);
BENCHMARK(BM_SaveCycle)->Arg(0)->Arg(1);
BENCHMARK(BM_ParseOnly);

} // namespace
