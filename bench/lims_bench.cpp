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
#include <sqlite3.h>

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
// A statement from a program that opens the file for it alone, as `orvane-admin lims exec`
// does: the file opened, the statement, the file closed, no other connection on it. Arg 0: a
// flat statement (the settings read), the base; Arg 1: a count's save (its repeat, which makes
// the test wait again, is sent from another such connection outside the timing). Args 2 and 3:
// the same with SQLite's own handling of the -wal file, as the LIMS had it before (created by
// each program, checkpointed at the last close and removed). "syncs": the syncs and folder
// syncs the recording VFS sees per run (SQLite's folder sync for a -wal file it did not create
// is not seen: strace it).
void BM_StatementAlone(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bench-lims.sqlite");
    if (!seedDemoLims(path, false, nullptr)) {
        state.SkipWithError("seed failed");
        return;
    }
    const bool save = state.range(0) % 2 == 1;
    const bool sqliteDefaults = state.range(0) >= 2;
    const QString flat = "SELECT * FROM   labrack.dbo.Lab_Software_Settings (nolock) WHERE  "
                         "software_id = 1 AND    type = 'NORMAL' ORDER BY     software_id, Setting";
    const QString saveSql =
        PrtCount::saveStatement("01100645", 101, 20, 6785, 2818, 408, 133, 18, 0, 0);
    const QString repeat = PrtCount::redoStatement("01100645", "Bench Tech");
    const auto send = [&](const QString& sql) {
        EmbeddedLims lims(path);
        if (sqliteDefaults) {
            sqlite3* db = lims.db().handle();
            int keep = 0;
            sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
            sqlite3_wal_autocheckpoint(db, 1000);
        }
        return lims.execute(sql).errors.isEmpty();
    };
    std::atomic<long> syncs{0};
    RecordingVfs vfs(dir.path());
    setFileOpObserver([&syncs](const FileOp& op) {
        if (op.kind == FileOp::Sync || op.kind == FileOp::SyncFolder)
            ++syncs;
    });
    long counted = 0;
    for (auto _ : state) {
        syncs = 0;
        if (!send(save ? saveSql : flat)) {
            state.SkipWithError("the statement failed");
            break;
        }
        counted += syncs;
        if (save) {
            state.PauseTiming();
            send(repeat);
            state.ResumeTiming();
        }
    }
    setFileOpObserver(nullptr);
    state.counters["syncs"] =
        benchmark::Counter(double(counted), benchmark::Counter::kAvgIterations);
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
BENCHMARK(BM_StatementAlone)->DenseRange(0, 3);
BENCHMARK(BM_ParseOnly);

} // namespace
