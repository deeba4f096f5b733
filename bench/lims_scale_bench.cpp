// The embedded LIMS with a laboratory's year of data: the demo laboratory plus 10,000
// outstanding particle-count tests (100 racks of 100) and 100,000 history rows (each a finished
// sample). Every statement the particle-count bench sends, as it sends it, and a 1,000-sample
// shift whose last 100 samples must cost no more than its first 100.
//
// The store is generated once per run in a temporary folder (the same generator as
// "orvane-admin lims seed --scale 10000"); ORVANE_BENCH_SCALE=N changes the number of
// outstanding tests (history rows are ten times that). ORVANE_BENCH_LAB=FILE works on a copy of
// a laboratory seeded beforehand, of the size ORVANE_BENCH_SCALE names. The Cold benchmarks
// open the file anew for each statement, as a fresh process does; the saves each take another
// outstanding sample.
#include "lims/EmbeddedLims.h"
#include "lims/ScaleSeed.h"
#include "seams/Clock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// As the programs do at start: local-time conversions read the zone once, not a stat per date.
[[maybe_unused]] const bool kLocalTimeZonePinned = (pinLocalTimeZone(), true);

int scaleTests() {
    const char* value = std::getenv("ORVANE_BENCH_SCALE");
    const int n = value ? std::atoi(value) : 0;
    return n > 0 ? n : 10000;
}

struct ScaleLab {
    ScaleLab() {
        path = dir.filePath(QStringLiteral("scale-lims.sqlite"));
        // A laboratory seeded once beforehand (orvane-admin lims seed --scale N) saves the minute
        // a large one takes to generate; the benchmark works on a copy of it.
        if (const char* seeded = std::getenv("ORVANE_BENCH_LAB")) {
            if (!QFile::copy(QString::fromLocal8Bit(seeded), path)) {
                std::fprintf(stderr, "cannot copy %s\n", seeded);
                std::abort();
            }
            // The newest changes may be in its -wal file, which programs keep beside it.
            const QString wal = QString::fromLocal8Bit(seeded) + QStringLiteral("-wal");
            if (QFile::exists(wal) && !QFile::copy(wal, path + QStringLiteral("-wal"))) {
                std::fprintf(stderr, "cannot copy %s-wal\n", seeded);
                std::abort();
            }
            lims = std::make_unique<EmbeddedLims>(path);
            // The statements name samples and racks of the size given: a file of another size
            // would answer other statements.
            if (lims->db()
                    .scalar(QStringLiteral("SELECT COUNT(*) FROM samples WHERE lab_id >= 700001 "
                                           "AND rack_id IS NOT NULL"))
                    .toInt() != scaleTests()) {
                std::fprintf(stderr,
                             "%s does not hold %d outstanding tests: set "
                             "ORVANE_BENCH_SCALE to its size\n",
                             seeded, scaleTests());
                std::abort();
            }
            return;
        }
        const ScaleSize size{scaleTests(), scaleTests() * 10};
        QString message;
        QElapsedTimer timer;
        timer.start();
        if (!seedScaleLims(path, true, size, &message)) {
            std::fprintf(stderr, "scale seed failed: %s\n", qPrintable(message));
            std::abort();
        }
        std::fprintf(stderr, "%s (%lld ms)\n", qPrintable(message),
                     static_cast<long long>(timer.elapsed()));
        lims = std::make_unique<EmbeddedLims>(path);
    }
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<EmbeddedLims> lims;
};

ScaleLab& lab() {
    static ScaleLab instance;
    return instance;
}

void runStatement(benchmark::State& state, const QString& sql) {
    EmbeddedLims& lims = *lab().lims;
    for (auto _ : state) {
        StatementOutcome outcome = lims.execute(sql);
        benchmark::DoNotOptimize(outcome.rows.rowCount());
        if (!outcome.errors.isEmpty()) {
            state.SkipWithError(outcome.errors.first().description.toUtf8().constData());
            break;
        }
    }
}

// A demo sample with a clean history, and one of the scale's outstanding samples in the middle
// of the laboratory, with its rack: the same place at every size, for comparing sizes.
const char* const kDemoSample = "01100601";
const QString kScaleSample = QString::number(20000001 + scaleTests() / 2);
const QString kScaleRack =
    QStringLiteral("SCALE RACK %1").arg(scaleTests() / 200 + 1, 4, 10, QLatin1Char('0'));
const qlonglong kScaleRackId = 5001 + scaleTests() / 200;

void BM_Scale_Login(benchmark::State& state) {
    runStatement(state, "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'demo3', "
                        "@labcode = 'QTAMIS'");
}
void BM_Scale_RackList(benchmark::State& state) {
    runStatement(state, "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                        "'PrtCount' , @priority = null");
}
void BM_Scale_RackListByPriority(benchmark::State& state) {
    runStatement(state, "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                        "'PrtCount' , @priority = 'RUSH'");
}
void BM_Scale_RackPriority(benchmark::State& state) {
    runStatement(state, "labrack.dbo.get_rack_priority 'QTAMIS' , 'PrtCount' , 0, 0, 0");
}
void BM_Scale_TestGroupCount(benchmark::State& state) {
    runStatement(state, "select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') ");
}
void BM_Scale_RackLoad(benchmark::State& state) {
    runStatement(state, QStringLiteral("exec labrack.dbo.outstanding_rackTests @rack_desc = '%1', "
                                       "@test_group = 'PrtCount'")
                            .arg(kScaleRack));
}
void BM_Scale_History(benchmark::State& state) {
    runStatement(
        state, QStringLiteral("exec labrack.dbo.get_pc_history 'QTAMIS', '%1'").arg(kScaleSample));
}
void BM_Scale_HistoryDemoSample(benchmark::State& state) {
    runStatement(state, QStringLiteral("exec labrack.dbo.get_pc_history 'QTAMIS', '%1'")
                            .arg(QLatin1String(kDemoSample)));
}
void BM_Scale_RackSample(benchmark::State& state) {
    runStatement(state,
                 QStringLiteral("exec labrack.dbo.Get_RackSample  @lab_number = '%1', @lab_code = "
                                "'QTAMIS', @lab_id = null, @test_group = 'PrtCount', "
                                "@weight_required = 0, @showWeighed = 0, @status = 'READY', "
                                "@test = 'n' ")
                     .arg(kScaleSample));
}
void BM_Scale_OldestRackInBath(benchmark::State& state) {
    runStatement(state, "exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'");
}
void BM_Scale_Settings(benchmark::State& state) {
    runStatement(state, "SELECT * FROM   labrack.dbo.Lab_Software_Settings (nolock) WHERE  "
                        "software_id = 1 AND    type = 'NORMAL' ORDER BY     software_id, Setting");
}
void BM_Scale_Documents(benchmark::State& state) {
    runStatement(state, "select * from sop.dbo.documents (nolock) where charindex('PrtCount;', "
                        "Test_Group) > 0");
}
void BM_Scale_RackGetPut(benchmark::State& state) {
    EmbeddedLims& lims = *lab().lims;
    const QString acquisition =
        QStringLiteral("exec labrack.dbo.rack_acquisition_upd @rack_id = %1, @emp_num = 101, "
                       "@station = 'PARTICLE COUNT', @action = '%2'")
            .arg(kScaleRackId);
    const QString get = acquisition.arg(QLatin1String("GET"));
    const QString put = acquisition.arg(QLatin1String("PUT"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(lims.execute(get).rows.rowCount());
        benchmark::DoNotOptimize(lims.execute(put).rows.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
void BM_Scale_BathAddDelete(benchmark::State& state) {
    EmbeddedLims& lims = *lab().lims;
    const QString add = QStringLiteral("exec labrack.dbo.set_PC_Bath @sampleId = '%1', @extra = "
                                       "'RD=%2RID=%3', @empNum = 101, @position = "
                                       "1, @instrumentId = 'PC002', @action = 'ADD', @test = 0")
                            .arg(kScaleSample, kScaleRack)
                            .arg(kScaleRackId);
    const QString remove = QStringLiteral("exec labrack.dbo.set_PC_Bath @sampleId = '%1', @extra "
                                          "= null, @empNum = 101, @position = 1, @action = "
                                          "'DELETE', @test = 0")
                               .arg(kScaleSample);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lims.execute(add).rows.rowCount());
        benchmark::DoNotOptimize(lims.execute(remove).rows.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// The count of one outstanding sample saved, as the bench sends it.
QString saveStatement(int n) {
    return QStringLiteral(
               "exec Lab.dbo.import_PC002 @labnumber = '%1', @instrumentid = 'PC002', "
               "@filename = 'USER_INTERFACE', @labcode = 'QTAMIS', @method = 'ISO4406', "
               "@sampleVolume = '20', @factorVolume = 1, @pc2m = '6785', @pc5m = '2818', "
               "@pc15m = '408', @pc25m = '133', @pc50m = '18', @pc100m = '0', @pc200m = '0', "
               "@empnum = 101, @test = 'N' ")
        .arg(20000001 + n);
}

// The samples the saves take, from the last one down, each saved once: a save of a sample
// already counted is another statement (a rerun's).
int nextSavedSample() {
    static int next = scaleTests() - 1;
    if (next < scaleTests() / 2 + 1) {
        std::fprintf(stderr, "no outstanding sample left to save\n");
        std::abort();
    }
    return next--;
}

// Each run saves another outstanding sample, on the connection kept open (warm).
void BM_Scale_Save(benchmark::State& state) {
    EmbeddedLims& lims = *lab().lims;
    for (auto _ : state) {
        const StatementOutcome outcome = lims.execute(saveStatement(nextSavedSample()));
        if (!outcome.errors.isEmpty() ||
            outcome.rows.text(QStringLiteral("STATUS")) != QLatin1String("DONE")) {
            state.SkipWithError("the save failed");
            break;
        }
    }
}

// A statement as a fresh process sends it: the file opened anew (its schema read, nothing
// prepared, SQLite's cache empty; the system's file cache stays warm), the statement, the file
// closed. The flat statement (a settings read) is the base: a statement's extra cost in a fresh
// process is its time less the base's.
const char* const kColdStatements[] = {
    "SELECT * FROM   labrack.dbo.Lab_Software_Settings (nolock) WHERE  software_id = 1 AND    "
    "type = 'NORMAL' ORDER BY     software_id, Setting",
    "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = 'PrtCount' , "
    "@priority = null",
    "labrack.dbo.get_rack_priority 'QTAMIS' , 'PrtCount' , 0, 0, 0",
    "select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') ",
    "exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'",
};

void BM_Scale_Cold(benchmark::State& state) {
    const QString path = lab().path;
    const QString sql = QString::fromLatin1(kColdStatements[state.range(0)]);
    for (auto _ : state) {
        EmbeddedLims lims(path);
        const StatementOutcome outcome = lims.execute(sql);
        if (!outcome.errors.isEmpty()) {
            state.SkipWithError(outcome.errors.first().description.toUtf8().constData());
            break;
        }
    }
}

void BM_Scale_ColdHistory(benchmark::State& state) {
    const QString path = lab().path;
    const QString sql =
        QStringLiteral("exec labrack.dbo.get_pc_history 'QTAMIS', '%1'").arg(kScaleSample);
    for (auto _ : state) {
        EmbeddedLims lims(path);
        benchmark::DoNotOptimize(lims.execute(sql).rows.rowCount());
    }
}

// The save in a fresh process, each run on another outstanding sample.
void BM_Scale_SaveCold(benchmark::State& state) {
    const QString path = lab().path;
    for (auto _ : state) {
        EmbeddedLims lims(path);
        const StatementOutcome outcome = lims.execute(saveStatement(nextSavedSample()));
        if (!outcome.errors.isEmpty() ||
            outcome.rows.text(QStringLiteral("STATUS")) != QLatin1String("DONE")) {
            state.SkipWithError("the save failed");
            break;
        }
    }
}

// One sample of a shift, as the bench sends it: into the bath, its history, the oldest rack,
// the count saved, out of the bath, then the outstanding count and the rack list refreshed.
void countOneSample(EmbeddedLims& lims, int n) {
    const QString labNumber = QString::number(20000001 + n);
    const int rack = n / 100;
    const QString extra = QStringLiteral("RD=SCALE RACK %1RID=%2")
                              .arg(rack + 1, 4, 10, QLatin1Char('0'))
                              .arg(5001 + rack);
    const int position = n % 30 + 1;
    const QString statements[] = {
        QStringLiteral("exec labrack.dbo.set_PC_Bath @sampleId = '%1', @extra = '%2', @empNum = "
                       "101, @position = %3, @instrumentId = 'PC002', @action = 'ADD', @test = 0")
            .arg(labNumber, extra)
            .arg(position),
        QStringLiteral("exec labrack.dbo.get_pc_history 'QTAMIS', '%1'").arg(labNumber),
        QStringLiteral("exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'"),
        QStringLiteral("exec Lab.dbo.import_PC002 @labnumber = '%1', @instrumentid = 'PC002', "
                       "@filename = 'USER_INTERFACE', @labcode = 'QTAMIS', @method = 'ISO4406', "
                       "@sampleVolume = '20', @factorVolume = 1, @pc2m = '6785', @pc5m = '2818', "
                       "@pc15m = '408', @pc25m = '133', @pc50m = '18', @pc100m = '0', @pc200m = "
                       "'0', @empnum = 101, @test = 'N' ")
            .arg(labNumber),
        QStringLiteral("exec labrack.dbo.set_PC_Bath @sampleId = '%1', @extra = null, @empNum = "
                       "101, @position = %2, @action = 'DELETE', @test = 0")
            .arg(labNumber)
            .arg(position),
        QStringLiteral("select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') "),
        QStringLiteral("labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                       "'PrtCount' , @priority = null"),
    };
    for (const QString& sql : statements) {
        const StatementOutcome outcome = lims.execute(sql);
        if (!outcome.errors.isEmpty()) {
            std::fprintf(stderr, "shift statement failed: %s\n",
                         qPrintable(outcome.errors.first().description));
            std::abort();
        }
    }
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// A shift of 1,000 samples on a fresh copy of the store; the counters are the milliseconds of
// its first and last 100 samples (wall time, and this thread's processor time, which other
// programs on a busy machine do not inflate) and their ratios.
void BM_Scale_Shift(benchmark::State& state) {
    constexpr int kSamples = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("shift.sqlite"));
        // Through SQLite's backup: a file copy would open the live file a second time.
        lab().lims->db().backupTo(copy);
        EmbeddedLims lims(copy);
        state.ResumeTiming();
        QElapsedTimer timer;
        double cpuStart = 0;
        double firstMs = 0;
        double lastMs = 0;
        double firstCpuMs = 0;
        double lastCpuMs = 0;
        for (int n = 0; n < kSamples; ++n) {
            if (n == 0 || n == kSamples - 100) {
                timer.start();
                cpuStart = threadCpuMs();
            }
            countOneSample(lims, n);
            if (n == 99) {
                firstMs = double(timer.nsecsElapsed()) / 1e6;
                firstCpuMs = threadCpuMs() - cpuStart;
            }
            if (n == kSamples - 1) {
                lastMs = double(timer.nsecsElapsed()) / 1e6;
                lastCpuMs = threadCpuMs() - cpuStart;
            }
        }
        state.counters["first100_ms"] = firstMs;
        state.counters["last100_ms"] = lastMs;
        state.counters["last_over_first"] = lastMs / firstMs;
        state.counters["first100_cpu_ms"] = firstCpuMs;
        state.counters["last100_cpu_ms"] = lastCpuMs;
        state.counters["cpu_last_over_first"] = lastCpuMs / firstCpuMs;
    }
}

BENCHMARK(BM_Scale_Login);
BENCHMARK(BM_Scale_RackList);
BENCHMARK(BM_Scale_RackListByPriority);
BENCHMARK(BM_Scale_RackPriority);
BENCHMARK(BM_Scale_TestGroupCount);
BENCHMARK(BM_Scale_RackLoad);
BENCHMARK(BM_Scale_History);
BENCHMARK(BM_Scale_HistoryDemoSample);
BENCHMARK(BM_Scale_RackSample);
BENCHMARK(BM_Scale_OldestRackInBath);
BENCHMARK(BM_Scale_Settings);
BENCHMARK(BM_Scale_Documents);
BENCHMARK(BM_Scale_RackGetPut);
BENCHMARK(BM_Scale_BathAddDelete);
// Each save takes one of the upper half's outstanding samples: a tenth of them for each kind,
// three repetitions included.
BENCHMARK(BM_Scale_Save)->Iterations(qBound(1, scaleTests() / 60, 300));
BENCHMARK(BM_Scale_SaveCold)->Iterations(qBound(1, scaleTests() / 60, 100));
BENCHMARK(BM_Scale_Cold)->DenseRange(0, int(std::size(kColdStatements)) - 1);
BENCHMARK(BM_Scale_ColdHistory);
BENCHMARK(BM_Scale_Shift)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
