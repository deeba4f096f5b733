#pragma once

#include "LoadCheck.h"
#include "LoadRun.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

class AppContext;
class BenchModels;
class Rack;
class ResultSet;

// The simulated benches of a load run and what they share: the run's clock, the gate that holds
// them until all have logged in, the stop, and the running counts for the progress lines.
namespace limsload {

using SteadyClock = std::chrono::steady_clock;

inline const QString kTestGroup = QStringLiteral("PrtCount");

// Nanoseconds since the run started, the same clock for every thread.
class RunClock {
public:
    qint64 now() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - m_start)
            .count();
    }
    SteadyClock::time_point at(qint64 ns) const { return m_start + std::chrono::nanoseconds(ns); }
    // Only before the benches pass the start gate, which orders it before their readings.
    void restart() { m_start = SteadyClock::now(); }

private:
    SteadyClock::time_point m_start = SteadyClock::now();
};

// Ends the benches' waits at once when the run is over.
class StopSignal {
public:
    void stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_cv.notify_all();
    }
    bool stopped() const { return m_stopped; }
    // True when stopped before the time came.
    bool waitUntil(SteadyClock::time_point when) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_until(lock, when, [this] { return m_stopped.load(); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<bool> m_stopped{false};
};

// Holds the benches until every one has logged in, so that the figures are of statements on
// open connections, as at a bench in the middle of its day.
class StartGate {
public:
    void arrive() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_arrived;
        }
        m_cv.notify_all();
    }
    void waitOpen() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }
    // True when all came before the time.
    bool waitArrived(int count, SteadyClock::time_point until) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_until(lock, until, [&] { return m_arrived >= count; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_arrived = 0;
    bool m_open = false;
};

struct Progress {
    std::atomic<int> samples{0};
    std::atomic<int> statements{0};
    std::atomic<int> notDone{0};
};

struct BenchResult {
    std::array<std::vector<qint64>, kKindCount> micros;
    std::array<std::array<int, 4>, kKindCount> verdicts{};
    QHash<QString, int> errors;
    std::vector<SaveRecord> saves;
    std::vector<WriteRecord> writes;
    std::vector<RackHold> holds;
    int samples = 0;
    int retried = 0;
    int noFreeRack = 0;
    int logins = 0;
    qint64 loginMicros = -1; // the first login with its first statement; -1 when it failed
    QString loginError;
    bool outOfWork = false;
    QString setupError;
};

QString connectionString(const LoadConfig& config, const QString& host, quint16 port);

QString benchInstrument(int index);

class RecordingConnector;

// One simulated bench: its own program context, connector and kept-open connection, the
// bench's own statement texts, a rack at a time.
class Bench {
public:
    Bench(int index, const LoadConfig& config, QString connection, QString settingsFolder,
          const RunClock& clock, StartGate& gate, StopSignal& stop, Progress& progress)
        : m_index(index), m_config(config), m_connection(std::move(connection)),
          m_settingsFolder(std::move(settingsFolder)), m_clock(clock), m_gate(gate), m_stop(stop),
          m_progress(progress), m_random(config.seed * 7919u + quint32(index)) {}

    void run();

    BenchResult result;
    std::atomic<bool> finished{false};

private:
    Answer exec(Kind kind, const QString& sql, ResultSet* rows = nullptr);

    // A short wait before trying again, ended by the stop.
    void pause();

    // Takes a free rack from the list, as the search window offers them; a refusal (another
    // bench was quicker) sends it to the next one.
    bool acquire(Rack& rack, RackHold& hold);

    void workRack(Rack& rack);

    // A plausible count: decreasing with particle size, as oil samples count.
    QString saveStatement(const QString& labNumber, int emp);

    const int m_index;
    const LoadConfig& m_config;
    const QString m_connection;
    const QString m_settingsFolder;
    const RunClock& m_clock;
    StartGate& m_gate;
    StopSignal& m_stop;
    Progress& m_progress;
    std::mt19937 m_random;
    qint64 m_interval = 0;
    qint64 m_next = 0;
    QSet<qlonglong> m_spent;
    AppContext* m_ctx = nullptr;
    BenchModels* m_models = nullptr;
    RecordingConnector* m_connector = nullptr;
};

} // namespace limsload
