#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

// The responsiveness probe: a timer on the interface thread that notes the time between two of
// its turns. A turn that comes late means the event loop was held (a wait on the network or the
// disk, long work in a handler): the longest gap is the longest the screen stood frozen. For
// tests and benchmarks, and for the running bench (ORVANE_LOOP_PROBE).
class LoopProbe : public QObject {
public:
    explicit LoopProbe(std::chrono::milliseconds interval = std::chrono::milliseconds(5));

    void start();
    // Ends the probe, counting the gap up to now.
    void stop();

    // The gaps noted so far, and what they tell.
    std::chrono::microseconds longestGap() const;
    // The gap that p (0 to 1) of the gaps do not exceed.
    std::chrono::microseconds percentile(double p) const;
    int turns() const { return int(m_gaps.size()); }
    // Called at every gap longer than the threshold (the running bench logs it).
    void onLongGap(std::chrono::milliseconds threshold,
                   std::function<void(std::chrono::milliseconds)> report);

private:
    void turn();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::vector<qint64> m_gaps; // nanoseconds
    std::chrono::milliseconds m_threshold{0};
    std::function<void(std::chrono::milliseconds)> m_report;
};
