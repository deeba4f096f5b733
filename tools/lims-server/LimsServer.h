#pragma once

#include "ServerFaults.h"
#include "ServerLogin.h"
#include "TdsCodec.h"
#include "db/LimsConnector.h"
#include "lims/WriterQueue.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <csignal>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct ServerOptions {
    QString database;
    QString listenAddress = QStringLiteral("127.0.0.1");
    quint16 port = 1433;
    QString user;
    QString passwordHash;
    QString controlFile;
    ServerFaults faults;
    // A connection that has not logged in by then is closed.
    int loginTimeoutMs = 30'000;
    // A client that takes none of its answer for this long is ended (and its answer freed).
    int sendTimeoutMs = 30'000;
    // Connections served at once, logged in or not; one more is refused with a message.
    int maxConnections = 200;
    // The longest message after login. A bench's statement is a few hundred bytes (a few
    // kilobytes with a long comment); the bound leaves a wide margin and still keeps a
    // connection's buffer small.
    qsizetype maxMessageBytes = 1024 * 1024;
    serverlogin::LoginChecker::Limits loginLimits;
    // Answers statements instead of the embedded LIMS file when set (tests of the protocol
    // itself); called from the connections' threads.
    std::function<StatementOutcome(const QString& sql)> answer;
    // Takes the log's lines instead of standard error when set; called under the log's lock.
    std::function<void(const QString& line)> logLine;
};

// SQL Server's wire protocol (TDS 7.x) in front of the embedded LIMS: one thread per connection,
// each with its own connection to the LIMS file, so statements of several benches run under the
// file's own locking. Whoever has not logged in is bounded: in time, in the size of what they
// send, in number, and in the processor their password checks take.
class LimsServer {
public:
    explicit LimsServer(ServerOptions options);
    ~LimsServer();
    LimsServer(const LimsServer&) = delete;
    LimsServer& operator=(const LimsServer&) = delete;

    // Checks the LIMS file (it must exist: the server never lays out or seeds one) and opens the
    // listening socket.
    bool start(QString* error);
    quint16 port() const { return m_port; }
    // Serves until stop becomes non-zero, then closes every connection.
    void run(const volatile std::sig_atomic_t& stop);

    // Serves one connection already open on fd (one end of a socket pair, say) in the calling
    // thread, as an accepted one is served, login time-out included. Shuts fd down at the end;
    // closing it is the caller's.
    void serveConnection(int fd, const QString& address);

    // One line to the server's log (standard error), with time and connection number.
    void log(int connection, const QString& text);

    // How many stretched password checks have run.
    int passwordChecks() { return m_logins.stretchedChecks(); }

private:
    struct Session;
    void accept();
    void reap();
    void serve(Session& session);
    void endSession(Session& session);
    std::optional<tds::Login7> readLogin(Session& session);
    bool logIn(Session& session, tds::Login7& login);
    // The session leaves the connections that have not logged in; under m_mutex.
    void leftLoggingIn(Session& session);
    void serveStatements(Session& session);

    ServerOptions m_options;
    FaultControl m_faults;
    serverlogin::LoginChecker m_logins;
    // The clients' changes to the file take turns in the order they came.
    const std::shared_ptr<WriterQueue> m_writers = std::make_shared<WriterQueue>();
    int m_listenFd = -1;
    // Kept open to be given up when descriptors run out: it lets the server take the waiting
    // connection and close it, rather than be woken for it again and again.
    int m_reserveFd = -1;
    qint64 m_lastOutOfDescriptorsLog = 0;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_serving{0};
    // Connections that have not logged in yet, in all and per address; under m_mutex.
    int m_loggingIn = 0;
    QHash<QString, int> m_loggingInByAddress;
    qint64 m_lastLoggingInFullLog = 0;
    std::mutex m_mutex; // guards m_sessions and the log
    std::list<std::unique_ptr<Session>> m_sessions;
    int m_nextId = 1;
};
