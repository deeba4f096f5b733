// The check record as the test window reads it when it first loads: the last 30 days of both
// check logs, with logs of 30 days, one year and five years (70 checks a day, one in four
// failed), and, paired with them in the same run, every line of the logs decoded (a reading
// without a start, as every reading did before it read from the logs' end). The logs are written
// once per run in a folder below the current one (ORVANE_BENCH_LOG_DIR picks another), so that they
// are read from the disk's cache as the bench reads its own.
//
// Instruction counts, which the machine's load does not change:
//   valgrind --tool=callgrind --toggle-collect='*readCheckRecords*'
//       build/bench/check_records_bench --benchmark_filter=Last30Days/1825
// and divide the instructions by the calls (callgrind_annotate --inclusive=yes).
#include "bath/CheckRecords.h"
#include "bath/CountLogs.h"
#include "counter/CounterReport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int kChecksPerDay = 70;
const QDateTime kNow(QDate(2026, 12, 1), QTime(12, 0));

QString checkLine(const QDateTime& when, int code2, int code5, int code15) {
    CounterReportContent content;
    content.counts = *countsForCodes(code2, code5, code15, content.volume);
    content.when = when;
    content.isoField = QStringLiteral("ISO Code: %1/%2/%3").arg(code2).arg(code5).arg(code15);
    return formatCounterReport(content);
}

// Both logs of a bench that has checked for so many days up to now.
class Logs {
public:
    explicit Logs(int days) {
        const char* base = std::getenv("ORVANE_BENCH_LOG_DIR");
        m_dir = std::make_unique<QTemporaryDir>(
            QDir(base ? QString::fromLocal8Bit(base) : QDir::currentPath())
                .filePath(QStringLiteral("check-logs-XXXXXX")));
        QFile passed(QDir(path()).filePath(QString::fromLatin1(kStandardPassedLogFile)));
        QFile failed(QDir(path()).filePath(QString::fromLatin1(kStandardErrorLogFile)));
        if (!passed.open(QIODevice::WriteOnly) || !failed.open(QIODevice::WriteOnly))
            std::abort();
        passed.write("\r\n");
        failed.write("\r\n");
        const QDateTime first = kNow.addDays(-days);
        const qint64 step = 24 * 3600 / kChecksPerDay;
        for (qint64 i = 0; i < qint64(days) * kChecksPerDay; ++i) {
            const QDateTime when = first.addSecs(i * step);
            (i % 4 == 3 ? failed : passed)
                .write(countLogBytes(checkLine(when, 14 + int(i % 3), 12, 10)));
        }
    }
    QString path() const { return m_dir->path(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

const Logs& logs(int days) {
    static std::map<int, std::unique_ptr<Logs>> made;
    auto& entry = made[days];
    if (!entry)
        entry = std::make_unique<Logs>(days);
    return *entry;
}

// What the test window reads at load: the checks of the last 30 days.
void BM_CheckRecord_Last30Days(benchmark::State& state) {
    const QString folder = logs(int(state.range(0))).path();
    const QDateTime since = kNow.addDays(-kCheckChartDays);
    std::size_t records = 0;
    for (auto _ : state) {
        const CheckRecords read = readCheckRecords(folder, since);
        records = read.records.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["checks"] = double(records);
}

// The paired base: every line of the logs decoded (no start given).
void BM_CheckRecord_WholeLog(benchmark::State& state) {
    const QString folder = logs(int(state.range(0))).path();
    std::size_t records = 0;
    for (auto _ : state) {
        const CheckRecords read = readCheckRecords(folder);
        records = read.records.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["checks"] = double(records);
}

} // namespace

BENCHMARK(BM_CheckRecord_WholeLog)->Arg(30)->Arg(5 * 365)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRecord_Last30Days)
    ->Arg(30)
    ->Arg(365)
    ->Arg(5 * 365)
    ->Unit(benchmark::kMillisecond);
