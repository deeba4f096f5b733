/*
 * Times a running count against its expected duration, using the injected clock. start records the
 * clock and a valid expectation. Every reading (percent, overdue, not answering, text) is derived
 * from the elapsed milliseconds and is zero or empty while stopped.
 */
#include "counter/CountProgress.h"

#include "seams/Clock.h"

#include <algorithm>
#include <cmath>

namespace {

// m:ss of whole seconds.
QString minutesAndSeconds(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

double CountProgress::expectedSeconds(double lastTestDuration) {
    if (!std::isfinite(lastTestDuration) || lastTestDuration <= 0)
        return kFirstCountSeconds;
    return lastTestDuration;
}

void CountProgress::start(double expectedSeconds) {
    m_expected = CountProgress::expectedSeconds(expectedSeconds);
    m_started = m_clock.now();
    m_running = true;
}

void CountProgress::stop() {
    m_running = false;
}

qint64 CountProgress::elapsedMs() const {
    if (!m_running)
        return 0;
    // Clamped to zero in case the clock moved backwards since start.
    return std::max<qint64>(0, m_started.msecsTo(m_clock.now()));
}

double CountProgress::elapsedSeconds() const {
    return elapsedMs() / 1000.0;
}

int CountProgress::percent() const {
    if (!m_running)
        return 0;
    const double share = elapsedSeconds() / m_expected;
    // For example, 12 s of an expected 30 s gives 0.4, which is 40; any share of 1.0 or more gives
    // 100.
    return share >= 1.0 ? 100 : int(std::floor(share * 100.0));
}

bool CountProgress::isOverdue() const {
    // With 29.6 s expected, the count is overdue past 29600 ms and not answering past 59200 ms.
    return m_running && elapsedMs() > std::llround(m_expected * 1000.0);
}

bool CountProgress::isNotAnswering() const {
    return m_running && elapsedMs() > 2 * std::llround(m_expected * 1000.0);
}

QString CountProgress::elapsedText() const {
    if (!m_running)
        return QString();
    return QStringLiteral("COUNTING %1 OF ABOUT %2")
        .arg(minutesAndSeconds(elapsedMs() / 1000), minutesAndSeconds(std::llround(m_expected)));
}

QString CountProgress::noticeText() const {
    return isNotAnswering() ? QString::fromLatin1(kCounterNotAnsweringNotice) : QString();
}
