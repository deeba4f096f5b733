#pragma once

#include <QDateTime>
#include <QString>

class Clock;

// How far a running count has come, for the counter action window: the time since RUN
// against the duration a count is expected to take. Past twice that duration the counter is
// taken to have stopped answering; the technician is told so and that STOP ends the count.
// Reads the program's clock, so tests move time by hand; it never ends a count itself.
class CountProgress {
public:
    // The expected duration before this bench has received any report.
    static constexpr double kFirstCountSeconds = 30.0;

    explicit CountProgress(const Clock& clock) : m_clock(clock) {}

    // The expected duration of a count: the last report's TEST_DURATION on this bench in
    // seconds, or kFirstCountSeconds when there was none (0, negative or not a number).
    static double expectedSeconds(double lastTestDuration);

    // RUN: the count starts now and should take about expectedSeconds; 0 (no report yet),
    // negative or not a number expects kFirstCountSeconds.
    void start(double expectedSeconds);
    // STOP, or the report arrived.
    void stop();

    bool isRunning() const { return m_running; }
    double expected() const { return m_expected; }
    // Seconds since start (never negative); 0 when not running.
    double elapsedSeconds() const;
    // Elapsed against expected, 0 to 100 (it stays at 100 past the expected duration).
    int percent() const;
    // Past the expected duration.
    bool isOverdue() const;
    // Past twice the expected duration: the counter has not answered.
    bool isNotAnswering() const;

    // "COUNTING 0:12 OF ABOUT 0:29"; "" when not running.
    QString elapsedText() const;
    // The notice past twice the expected duration; "" before.
    QString noticeText() const;

private:
    qint64 elapsedMs() const;

    const Clock& m_clock;
    bool m_running = false;
    QDateTime m_started;
    double m_expected = kFirstCountSeconds;
};

inline constexpr const char* kCounterNotAnsweringNotice =
    "The counter has not answered. STOP ends the count.";
