// Many benches on one embedded LIMS file, as the training server runs them: each bench a thread
// with its own EmbeddedLims (one connection), all on one laboratory of
// "orvane-admin lims seed --scale N". A bench takes a rack (GET), and for each of its samples
// loads the rack, reads the history, puts the sample into its bath, saves the count, reads the
// history again, takes the sample out and refreshes the outstanding count; it gives the rack
// back (PUT) when it moves on. The texts are the bench's own.
//
// Reported: the statement latency (p50, p95, p99, max in ms) over all statements and per kind,
// and the statements that answered an error. Never asserted anywhere: run by hand.
//
// Environment:
//   ORVANE_BENCH_BENCHES  benches (threads), default 50
//   ORVANE_BENCH_PACE     10 = one sample every 6 s per bench (ten times a real bench);
//                         0 = full speed; default 10
//   ORVANE_BENCH_SECONDS  how long the load runs, default 60
//   ORVANE_BENCH_SCALE    outstanding tests of the seeded laboratory, default 10000
//   ORVANE_BENCH_LAB      an already seeded file to start from (copied through SQLite's backup
//                         API); without it the laboratory is seeded in a temporary folder
#include "app/BenchModels.h"
#include "bath/TestBench.h"
#include "employee/Employee.h"
#include "lims/EmbeddedLims.h"
#include "lims/ScaleSeed.h"
#include "racks/Rack.h"
#include "results/PrtCount.h"
#include "seams/AppContext.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

int envInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// The seeded laboratory's racks: 100 samples each, lab numbers from 20000001, rack ids from 5001.
constexpr int kRackSize = 100;

bool copyDatabase(const QString& from, const QString& to) {
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    bool ok = sqlite3_open_v2(from.toUtf8().constData(), &source, SQLITE_OPEN_READONLY, nullptr) ==
                  SQLITE_OK &&
              sqlite3_open(to.toUtf8().constData(), &target) == SQLITE_OK;
    if (ok) {
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
        ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
    }
    sqlite3_close(source);
    sqlite3_close(target);
    return ok;
}

enum Kind { Get, Load, History, Add, Save, History2, Remove, Outstanding, Put, KindCount };
const char* const kKindNames[KindCount] = {"rack GET", "rack load", "history",  "bath ADD",
                                           "save",     "history 2", "bath DEL", "outstanding count",
                                           "rack PUT"};

struct Sample {
    Kind kind;
    double ms;
};

struct Results {
    std::mutex mutex;
    std::vector<Sample> samples;
    std::map<QString, int> errors;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = size_t(std::max(1.0, std::ceil(p * double(values.size())))) - 1;
    return values.at(std::min(at, values.size() - 1));
}

void runBench(int bench, int benches, int racks, double periodMs,
              std::chrono::steady_clock::time_point start,
              std::chrono::steady_clock::time_point end, const QString& path, Results& results) {
    EmbeddedLims lims(path);
    AppContext ctx;
    BenchModels models(ctx);
    models.employee().Station = QStringLiteral("PC BENCH %1").arg(bench);
    models.employee().Emp_Num = 101 + bench % 3;
    models.employee().Lab_Code = QStringLiteral("QTAMIS");
    Rack& rack = models.rack();
    rack.Lab_Code = QStringLiteral("QTAMIS");
    const QString instrument = QStringLiteral("PC-%1").arg(bench);
    std::vector<Sample> mine;
    std::map<QString, int> errors;
    const auto run = [&](Kind kind, const QString& sql) {
        QElapsedTimer timer;
        timer.start();
        const StatementOutcome outcome = lims.execute(sql);
        mine.push_back({kind, double(timer.nsecsElapsed()) / 1e6});
        for (const DbError& e : outcome.errors)
            if (e.number != 0)
                ++errors[QStringLiteral("%1: %2").arg(QLatin1String(kKindNames[kind]),
                                                      e.description.left(120))];
    };
    // Benches start spread over one period, as they would in a laboratory (each opens its
    // connection with its first statement).
    auto next = start + std::chrono::microseconds(qint64(periodMs * 1000 * bench / benches));
    if (periodMs > 0)
        std::this_thread::sleep_until(next);
    int sample = 0;
    for (int r = bench; r < racks && std::chrono::steady_clock::now() < end; r += benches) {
        rack.Rack_id = QString::number(5001 + r);
        rack.Rack_Desc = QStringLiteral("SCALE RACK %1").arg(r + 1, 4, 10, QLatin1Char('0'));
        run(Get, *rack.acquisitionStatement(QStringLiteral("GET")));
        for (int s = 0; s < kRackSize && std::chrono::steady_clock::now() < end; ++s, ++sample) {
            if (periodMs > 0) {
                std::this_thread::sleep_until(next);
                next += std::chrono::microseconds(qint64(periodMs * 1000));
            }
            const QString labNumber = QString::number(20000001 + r * kRackSize + s);
            run(Load, rack.loadStatement(rack.Rack_Desc, QStringLiteral("PrtCount")));
            run(History, TestBench::historyStatement(labNumber));
            run(Add, TestBench::addStatement(labNumber, rack.Rack_Desc, rack.Rack_id,
                                             models.employee().Emp_Num, 0, instrument));
            run(Save, PrtCount::saveStatement(labNumber, models.employee().Emp_Num, 20, 6785, 2818,
                                              408, 133, 18, 0, 0));
            run(History2, TestBench::historyStatement(labNumber));
            run(Remove, TestBench::removeStatement(labNumber, models.employee().Emp_Num, 0));
            run(Outstanding, rack.outstandingTestsStatement(false, QStringLiteral("PrtCount")));
        }
        run(Put, *rack.acquisitionStatement(QStringLiteral("PUT")));
    }
    std::lock_guard<std::mutex> lock(results.mutex);
    results.samples.insert(results.samples.end(), mine.begin(), mine.end());
    for (const auto& [text, count] : errors)
        results.errors[text] += count;
}

void BM_Benches(benchmark::State& state) {
    const int benches = std::max(1, envInt("ORVANE_BENCH_BENCHES", 50));
    const int pace = std::max(0, envInt("ORVANE_BENCH_PACE", 10));
    const int seconds = std::max(1, envInt("ORVANE_BENCH_SECONDS", 60));
    const int scale = std::max(kRackSize, envInt("ORVANE_BENCH_SCALE", 10000));
    const double periodMs = pace > 0 ? 60000.0 / pace : 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("benches.sqlite"));
        const QByteArray from = qgetenv("ORVANE_BENCH_LAB");
        QString message;
        if (!from.isEmpty() ? !copyDatabase(QString::fromLocal8Bit(from), path)
                            : !seedScaleLims(path, true, ScaleSize{scale, scale * 10}, &message)) {
            state.SkipWithError("the laboratory could not be prepared");
            return;
        }
        std::fprintf(stderr, "%d benches, pace %d (%s), %d s, laboratory %s\n", benches, pace,
                     pace > 0 ? "one sample per bench every 60/pace s" : "full speed", seconds,
                     from.isEmpty() ? qPrintable(QStringLiteral("seeded --scale %1").arg(scale))
                                    : from.constData());
        state.ResumeTiming();
        Results results;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::seconds(seconds);
        std::vector<std::thread> threads;
        for (int b = 0; b < benches; ++b)
            threads.emplace_back(runBench, b, benches, scale / kRackSize, periodMs, start, end,
                                 path, std::ref(results));
        for (std::thread& t : threads)
            t.join();

        std::vector<double> all;
        std::vector<double> byKind[KindCount];
        for (const Sample& s : results.samples) {
            all.push_back(s.ms);
            byKind[s.kind].push_back(s.ms);
        }
        std::fprintf(stderr, "%-18s %8s %8s %8s %8s %8s\n", "statement", "count", "p50", "p95",
                     "p99", "max");
        const auto line = [](const char* name, const std::vector<double>& v) {
            std::fprintf(stderr, "%-18s %8zu %8.2f %8.2f %8.2f %8.2f\n", name, v.size(),
                         percentile(v, 0.50), percentile(v, 0.95), percentile(v, 0.99),
                         percentile(v, 1.0));
        };
        for (int k = 0; k < KindCount; ++k)
            line(kKindNames[k], byKind[k]);
        line("all", all);
        int errorCount = 0;
        for (const auto& [text, count] : results.errors) {
            std::fprintf(stderr, "  %5d x %s\n", count, qPrintable(text));
            errorCount += count;
        }
        state.counters["statements"] = double(all.size());
        state.counters["p50_ms"] = percentile(all, 0.50);
        state.counters["p99_ms"] = percentile(all, 0.99);
        state.counters["max_ms"] = percentile(all, 1.0);
        state.counters["errors"] = errorCount;
    }
}

BENCHMARK(BM_Benches)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
