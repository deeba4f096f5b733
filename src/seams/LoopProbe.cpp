/*
 * Measures how steadily the event loop turns. A precise timer fires at a fixed interval, and each
 * turn records the nanoseconds since the previous one. An optional callback reports gaps above a
 * threshold. The longest gap and percentiles are given in microseconds.
 */
#include "seams/LoopProbe.h"

#include <algorithm>
#include <cmath>

LoopProbe::LoopProbe(std::chrono::milliseconds interval) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(int(interval.count()));
    connect(&m_timer, &QTimer::timeout, this, &LoopProbe::turn);
}

void LoopProbe::start() {
    m_gaps.clear();
    m_clock.start();
    // The first gap is measured from start().
    m_last = 0;
    m_timer.start();
}

void LoopProbe::stop() {
    if (!m_timer.isActive())
        return;
    // Records one last gap up to now before the timer stops.
    turn();
    m_timer.stop();
}

void LoopProbe::onLongGap(std::chrono::milliseconds threshold,
                          std::function<void(std::chrono::milliseconds)> report) {
    m_threshold = threshold;
    m_report = std::move(report);
}

void LoopProbe::turn() {
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 gap = now - m_last;
    m_last = now;
    m_gaps.push_back(gap);
    // The threshold is compared in whole milliseconds, truncated: 25.9 ms counts as 25.
    const std::chrono::milliseconds gapMs(gap / 1000000);
    if (m_report && gapMs > m_threshold)
        m_report(gapMs);
}

std::chrono::microseconds LoopProbe::longestGap() const {
    if (m_gaps.empty())
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(*std::max_element(m_gaps.begin(), m_gaps.end()) / 1000);
}

std::chrono::microseconds LoopProbe::percentile(double p) const {
    if (m_gaps.empty())
        return std::chrono::microseconds(0);
    std::vector<qint64> sorted = m_gaps;
    std::sort(sorted.begin(), sorted.end());
    // Nearest rank: with 10 gaps, p = 0.5 gives ceil(5) - 1 = 4, the fifth smallest; p = 0 gives
    // the smallest, and p above 1 gives the largest.
    const auto index = std::size_t(
        std::clamp(std::ceil(p * double(sorted.size())) - 1, 0.0, double(sorted.size() - 1)));
    return std::chrono::microseconds(sorted[index] / 1000);
}
