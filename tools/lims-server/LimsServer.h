#pragma once

#include "db/LimsConnector.h"

#include <QString>
#include <atomic>
#include <csignal>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// Faults for tests and training. Set by options; a control file, when given, is read again before
// every login and statement, so faults can be switched while the server runs.
struct ServerFaults {
    int delayMs = 0;        // wait before each statement (a cancel ends the wait)
    int dropAfterRows = -1; // close the connection after this many rows of an answer
    bool refuseLogins = false;
    QList<DbError> errors; // answer every statement with these errors instead

    // Keys of the control file: delay_ms, drop_after_rows, refuse_logins,
    // errors = "NUMBER:TEXT|NUMBER:TEXT".
    static ServerFaults fromText(const QString& text, const ServerFaults& base);
};

struct ServerOptions {
    QString database;
    QString listenAddress = QStringLiteral("127.0.0.1");
    quint16 port = 1433;
    QString user;
    QString passwordHash;
    QString controlFile;
    ServerFaults faults;
    // Answers statements instead of the embedded LIMS file when set (tests of the protocol
    // itself); called from the connections' threads.
    std::function<StatementOutcome(const QString& sql)> answer;
};

// SQL Server's wire protocol (TDS 7.x) in front of the embedded LIMS: one thread per connection,
// each with its own connection to the LIMS file, so statements of several benches run under the
// file's own locking.
class LimsServer {
public:
    explicit LimsServer(ServerOptions options);
    ~LimsServer();
    LimsServer(const LimsServer&) = delete;
    LimsServer& operator=(const LimsServer&) = delete;

    // Opens the LIMS file (a new one gets the demo laboratory) and the listening socket.
    bool start(QString* error);
    quint16 port() const { return m_port; }
    // Serves until stop becomes non-zero, then closes every connection.
    void run(const volatile std::sig_atomic_t& stop);

    // One line to the server's log (standard error), with time and connection number.
    void log(int connection, const QString& text);

private:
    struct Session;
    void serve(Session& session);
    ServerFaults currentFaults() const;

    ServerOptions m_options;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex; // guards m_sessions and the log
    std::list<std::unique_ptr<Session>> m_sessions;
    int m_nextId = 1;
};
