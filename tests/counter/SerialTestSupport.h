#pragma once

// Helpers for tests that drive the counter link over real pseudo-terminals. POSIX-only, like
// the simulated counter they start: these tests are built on POSIX systems only.

#include "counter/CounterReport.h"
#include "support/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// A report as a counter sends it after a count of that many seconds: its duration (field 1)
// says so. A report stating a longer count than its START's is not taken.
inline QString withDuration(const QString& report, double seconds) {
    QStringList fields = report.split(QLatin1Char(','));
    if (fields.size() > 1)
        fields[1] = formatCountDuration(seconds);
    return fields.join(QLatin1Char(','));
}

// Runs the event loop until done() holds or the time is up; returns done().
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A pseudo-terminal whose far end the test reads and writes itself: what the link sends
// arrives here byte for byte.
class TestPty {
public:
    TestPty() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        termios tio{};
        ::tcgetattr(m_master, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_master, TCSANOW, &tio);
        m_path = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~TestPty() {
        if (m_master >= 0)
            ::close(m_master);
    }
    TestPty(const TestPty&) = delete;
    TestPty& operator=(const TestPty&) = delete;

    QString path() const { return m_path; }

    // Collects what has arrived, running the event loop so the link's writes go out, until
    // `bytes` bytes are there or the time is up.
    QByteArray read(qsizetype bytes, int timeoutMs = 3000) {
        waitUntil(
            [&] {
                drain();
                return m_received.size() >= bytes;
            },
            timeoutMs);
        drain();
        return std::exchange(m_received, QByteArray());
    }

    void write(const QByteArray& bytes) {
        [[maybe_unused]] const ssize_t n = ::write(m_master, bytes.constData(), bytes.size());
    }

private:
    void drain() {
        char buffer[256];
        ssize_t n;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0)
            m_received.append(buffer, n);
    }

    int m_master = -1;
    QString m_path;
    QByteArray m_received;
};

// orvane-counter-sim started for one test; stopped with SIGTERM at the end.
class SimulatedCounter {
public:
    static QString program() {
        return QStringLiteral(ORVANE_BINARY_DIR "/tools/counter-sim/orvane-counter-sim");
    }

    // Starts the simulator and returns its device path ("" on failure).
    QString start(const QStringList& args) {
        if (!m_process.start(program(), args, m_errors.fileName()))
            return QString();
        m_path = m_process.readLine(5000);
        return m_path;
    }

    // SIGTERM; the exit code, or -1 when it did not end cleanly in time.
    int stop() { return m_process.stop(5000); }

    bool running() { return m_process.running(); }
    qint64 processId() const { return m_process.pid(); }
    // What it wrote to its standard error so far.
    QString errors() {
        QFile file(m_errors.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    ~SimulatedCounter() { stop(); }

private:
    QTemporaryFile m_errors{QDir::tempPath() + QStringLiteral("/orvane-sim-XXXXXX.log")};
    bool m_errorsOpen = m_errors.open();
    ChildProcess m_process;
    QString m_path;
};
