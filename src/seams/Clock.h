#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <ctime>

// The one source of "now" for the whole program, so that idle time-outs and bath times can be
// driven by hand in tests.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// With TZ unset the C library checks /etc/localtime again (a stat call) on every local-time
// conversion, and the bath timer converts dozens of times per tick. Naming the system's zone
// file makes it read the file once; a change of the machine's time zone then takes effect at
// the next start. A TZ that is set is kept. Call before anything converts a time.
inline void pinLocalTimeZone() {
    if (!qEnvironmentVariableIsEmpty("TZ"))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
}

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(8, 0, 0)))
        : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& when) { m_now = when; }
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
};
