// One count on the user-interface thread, with the count logs written to a real folder on disk
// (not debug mode): from the counter's report handed to process_data until the save statement
// reaches the LIMS, and the whole of process_data for a sample and for a check count. The time
// to the save is reported as wall time and as the interface thread's CPU time (cpu_to_save_us,
// read from that thread's clock when the save reaches the LIMS on the LIMS thread): the wall
// time holds the waits for the disk (the pending count and the log line are synced first, on
// the writer thread) and the hand-over to the LIMS thread.
//
// BM_FirstCountAfterStartUp runs each count in a new process (this program, started again), as
// the first count after the bench started: what is done only once shows there
// (ORVANE_BENCH_UNPREPARED=1: without the start-up's preparation).
//
// Between two counts the bench waits for the log writer to finish (in the laboratory counts are
// tens of seconds apart); that wait is not counted. ORVANE_BENCH_LOG_DIR picks the folder of
// the logs (default: a new folder below the current one, so the logs land on the disk the
// program would use, not on a memory file system).
#include "app/BenchModels.h"
#include "bath/CountLogs.h"
#include "bath/LogWriter.h"
#include "bath/TestBench.h"
#include "db/LimsConnector.h"
#include "seams/AppContext.h"
#include "seams/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QProcess>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A thread's CPU time in seconds (the calling thread's by default).
double threadCpuSeconds(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Answers the save statement as saved and notes when it arrived.
class SavingLims : public LimsConnector {
public:
    StatementOutcome execute(const ConnectionRequest&, const QString& sql) override {
        StatementOutcome outcome;
        if (sql.contains(QLatin1String("import_PC002"))) {
            savedAt = Clock::now();
            // On the LIMS thread: the interface thread's CPU time so far, from its clock.
            savedAtCpu = threadCpuSeconds(interfaceClock);
            outcome.rows =
                ResultSet({QStringLiteral("STATUS"), QStringLiteral("LAB_ID"),
                           QStringLiteral("LAB_CODE"), QStringLiteral("RUN_NO")},
                          {{QStringLiteral("DONE"), 500001, QStringLiteral("QTAMIS"), 1}});
        }
        return outcome;
    }
    Clock::time_point savedAt;
    double savedAtCpu = 0;
    clockid_t interfaceClock = CLOCK_THREAD_CPUTIME_ID;
};

// Answers "rerun" to the question after a count, so the sample stays in the bath.
class RerunDialogs : public Dialogs {
public:
    void alert(const QString&) override { ++alerts; }
    int yesNo(const QString&, int, int) override { return AnswerYes; }
    void setWaitBox(const QString&) override {}
    bool waitBoxVisible() const override { return false; }
    KeyInputResult keyInput(const QString&, const QString&) override { return {}; }
    QString toolbox() override { return {}; }
    int alerts = 0;
};

QString logParent() {
    const char* dir = std::getenv("ORVANE_BENCH_LOG_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QDir::currentPath();
}

const QString kSampleReport = QStringLiteral(
    "!S\r\n!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,100.00,100.00,"
    "4446,908,51,13,0,0,0,0,20.00,03/26/04,12:05:03,LAB.TECH,01100601,SAMPLE,,,\r");
const QString kCheckReport = QStringLiteral(
    "!S\r\n!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,100.00,100.00,"
    "4446,908,51,13,0,0,0,0,20.00,03/26/04,12:05:03,LAB.TECH,22222222,CHECK,,,\r");

struct CountSetup {
    CountSetup() : dir(logParent() + QStringLiteral("/orvane-count-bench-XXXXXX")) {
        pthread_getcpuclockid(pthread_self(), &lims->interfaceClock);
        ctx.setConnector(lims);
        ctx.setDialogs(dialogs);
        ctx.setDebugMode(false);
        bench->logFolder = dir.path();
    }
    // The seconds between two counts: the log lines of the last count reach the disk.
    void betweenCounts() { bench->waitForLogs(); }

    QTemporaryDir dir;
    std::shared_ptr<SavingLims> lims = std::make_shared<SavingLims>();
    std::shared_ptr<RerunDialogs> dialogs = std::make_shared<RerunDialogs>();
    AppContext ctx;
    BenchModels models{ctx};
    TestBench* bench = &models.bench();
};

// Report received to save statement issued.
void BM_CountReportToSave(benchmark::State& state) {
    CountSetup s;
    double worst = 0;
    double cpu = 0;
    for (auto _ : state) {
        s.bench->run.Current_Task = QStringLiteral("01100601");
        const auto start = Clock::now();
        const double startCpu = threadCpuSeconds();
        s.bench->process_data(kSampleReport);
        const double seconds = std::chrono::duration<double>(s.lims->savedAt - start).count();
        cpu += s.lims->savedAtCpu - startCpu;
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        s.betweenCounts();
    }
    // The slowest count: a disk that is busy makes a synchronous write wait.
    state.counters["worst_us"] = worst * 1e6;
    state.counters["cpu_to_save_us"] = cpu * 1e6 / double(std::max<int64_t>(1, state.iterations()));
    if (s.dialogs->alerts > 0)
        state.SkipWithError("a log could not be written");
}
BENCHMARK(BM_CountReportToSave)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole of process_data for a sample count (log, save, rerun question).
void BM_CountSampleProcessData(benchmark::State& state) {
    CountSetup s;
    double worst = 0;
    for (auto _ : state) {
        s.bench->run.Current_Task = QStringLiteral("01100601");
        const auto start = Clock::now();
        s.bench->process_data(kSampleReport);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        s.betweenCounts();
    }
    // The slowest count: a disk that is busy makes a synchronous write wait.
    state.counters["worst_us"] = worst * 1e6;
    if (s.dialogs->alerts > 0)
        state.SkipWithError("a log could not be written");
}
BENCHMARK(BM_CountSampleProcessData)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The whole of process_data for a check count: the active log and a standard log.
void BM_CountCheckProcessData(benchmark::State& state) {
    CountSetup s;
    double worst = 0;
    for (auto _ : state) {
        s.bench->run.Current_Task = QStringLiteral("CHECK");
        const auto start = Clock::now();
        s.bench->process_data(kCheckReport);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        s.betweenCounts();
    }
    // The slowest count: a disk that is busy makes a synchronous write wait.
    state.counters["worst_us"] = worst * 1e6;
    if (s.dialogs->alerts > 0)
        state.SkipWithError("a log could not be written");
}
BENCHMARK(BM_CountCheckProcessData)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One log line, side by side: opened, written, synced and closed on the calling thread (what
// every count did before the writer), and queued to the writer that keeps the file open. With
// a second argument of 1 another thread keeps the disk busy meanwhile (writes and syncs 256 KiB
// at a time), as the laboratory's PC does while it saves and backs up.
class BusyDisk {
public:
    explicit BusyDisk(const QString& folder) : m_path(QDir(folder).filePath("busy.bin")) {
        m_thread = std::thread([this] {
            QFile file(m_path);
            if (!file.open(QIODevice::WriteOnly))
                return;
            const QByteArray chunk(256 * 1024, 'b');
            for (int i = 0; !m_stop.load() && i < 100000; ++i) {
                if (i % 64 == 0)
                    file.resize(0); // bounded: at most 16 MiB on disk
                file.write(chunk);
                file.flush();
                ::fsync(file.handle());
            }
        });
    }
    ~BusyDisk() {
        m_stop = true;
        m_thread.join();
        QFile::remove(m_path);
    }

private:
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_LogLineSyncedOnTheCallingThread(benchmark::State& state) {
    CountSetup s;
    std::optional<BusyDisk> busy;
    if (state.range(0) == 1)
        busy.emplace(s.dir.path());
    const QString line = kCheckReport.mid(4, kCheckReport.size() - 5);
    double worst = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Write_Active_Log(s.ctx, line, s.dir.path());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
    }
    state.counters["worst_us"] = worst * 1e6;
}
BENCHMARK(BM_LogLineSyncedOnTheCallingThread)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_LogLineQueuedToTheWriter(benchmark::State& state) {
    CountSetup s;
    std::optional<BusyDisk> busy;
    if (state.range(0) == 1)
        busy.emplace(s.dir.path());
    LogWriter writer([] {});
    const QString path = countLogPath(QString::fromLatin1(kActiveLogFile), s.dir.path());
    const QByteArray bytes = countLogBytes(kCheckReport.mid(4, kCheckReport.size() - 5));
    double worst = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        writer.append(path, bytes);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        writer.written()->waitFor(
            std::chrono::seconds(30)); // the next count starts with it on disk
    }
    state.counters["worst_us"] = worst * 1e6;
}
BENCHMARK(BM_LogLineQueuedToTheWriter)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One first count in this process, as the bench's first after start-up; prints the wall and
// CPU microseconds to the save statement.
int firstCountChild() {
    CountSetup s;
    // As the program does once its working windows are up.
    if (!qEnvironmentVariableIsSet("ORVANE_BENCH_UNPREPARED"))
        s.bench->prepareCounts();
    // The bench's log folder, which holds the logs of the counts before (as on a bench).
    s.bench->logFolder = qEnvironmentVariable("ORVANE_BENCH_FIRST_COUNT");
    s.bench->run.Current_Task = QStringLiteral("01100601");
    const auto start = Clock::now();
    const double startCpu = threadCpuSeconds();
    s.bench->process_data(kSampleReport);
    const double wall = std::chrono::duration<double>(s.lims->savedAt - start).count();
    const double cpu = s.lims->savedAtCpu - startCpu;
    s.betweenCounts();
    if (s.dialogs->alerts > 0 || s.lims->savedAtCpu == 0)
        return 1;
    std::printf("%.1f %.1f\n", wall * 1e6, cpu * 1e6);
    return 0;
}

void BM_FirstCountAfterStartUp(benchmark::State& state) {
    double cpu = 0;
    double worstCpu = 0;
    double worst = 0;
    const QTemporaryDir folder(logParent() + QStringLiteral("/orvane-count-bench-XXXXXX"));
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANE_BENCH_FIRST_COUNT"), folder.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        child.waitForFinished(60000);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (child.exitCode() != 0 || figures.size() != 2) {
            state.SkipWithError("the first count failed");
            return;
        }
        const double wall = figures[0].toDouble() * 1e-6;
        const double cpuOne = figures[1].toDouble() * 1e-6;
        state.SetIterationTime(wall);
        worst = std::max(worst, wall);
        cpu += cpuOne;
        worstCpu = std::max(worstCpu, cpuOne);
    }
    state.counters["worst_us"] = worst * 1e6;
    state.counters["cpu_to_save_us"] = cpu * 1e6 / double(std::max<int64_t>(1, state.iterations()));
    state.counters["worst_cpu_us"] = worstCpu * 1e6;
}
BENCHMARK(BM_FirstCountAfterStartUp)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("ORVANE_BENCH_FIRST_COUNT"))
        return firstCountChild();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
