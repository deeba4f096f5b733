#include "LimsServer.h"

#include "SessionSettings.h"
#include "db/LogText.h"
#include "lims/EmbeddedLims.h"
#include "lims/LimsProcedures.h"

#include <QDateTime>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

const QString kServerName = QStringLiteral("ORVANE-LIMS");
constexpr int kPollMs = 200;
// A pre-login or login message is a few hundred bytes.
constexpr qsizetype kMaxLoginMessage = 64 * 1024;
// Connections refused at the cap are told why, a few at a time and briefly; beyond that they are
// closed at once.
// Connections that have not logged in yet have a budget of their own, never the benches' places:
// in all, and per address (a bench logs in within milliseconds of connecting). Wide enough that
// benches sharing an address with a flood of logins still find room.
constexpr int kMaxLoggingIn = 256;
constexpr int kMaxLoggingInPerAddress = 64;

// SQL Server's numbers for the login failures.
constexpr qint32 kLoginFailed = 18456;
constexpr qint32 kLoginsRefused = 18451;
constexpr qint32 kTooManyConnections = 17809;
// The training LIMS's own refusals.
constexpr qint32 kUnsupportedRequest = 50000;

// A client's name for itself as a log line quotes it: a quote inside is doubled, so that the
// name cannot close the quote and go on as the server's own words.
// A client's text in the log, cut at limit characters: a client cannot fill the disk through
// the log with a long name or statement.
QString bounded(const QString& text, qsizetype limit) {
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral("… (%1 characters)").arg(text.size());
}

// A name the client sent, quoted, at most 128 characters of it.
QString quoted(const QString& text) {
    QString cut = bounded(text, 128);
    return QLatin1Char('\'') + cut.replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

int openReserve() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

struct LimsServer::Session {
    enum class Read { Message, Closed, TimedOut, TooLarge };

    int id = 0;
    int fd = -1;
    QString peer;
    QString address;
    std::atomic<bool> loggedIn{false};  // counts against max_connections from its login on
    std::atomic<bool> loginSent{false}; // its login message is in: it waits for the check
    bool evicted = false;               // closed for a newer connection before login; m_mutex
    quint32 version = tds::kVersion74;  // negotiated at login
    std::optional<Clock::time_point> deadline;
    std::thread thread;
    std::atomic<bool> finished{false};
    std::unique_ptr<EmbeddedLims> lims;
    // A send ran out of its time-out: the client does not read.
    bool readerGone = false;

    // Reads one whole message (all its packets) of at most bound bytes. A message that announces
    // more is refused at the packet that passes the bound, before its body is read.
    Read readMessage(const std::atomic<bool>& stopping, qsizetype bound, quint8& type,
                     QByteArray& payload) {
        payload = QByteArray();
        for (;;) {
            char header[tds::kHeaderSize];
            if (const Read r = readExact(stopping, header, tds::kHeaderSize); r != Read::Message)
                return r;
            type = quint8(header[0]);
            const quint16 length = qFromBigEndian<quint16>(header + 2);
            if (length < tds::kHeaderSize)
                return Read::Closed;
            const qsizetype body = length - tds::kHeaderSize;
            if (payload.size() + body > bound) {
                payload = QByteArray();
                return Read::TooLarge;
            }
            const qsizetype at = payload.size();
            payload.resize(at + body);
            if (const Read r = readExact(stopping, payload.data() + at, body); r != Read::Message)
                return r;
            if (quint8(header[1]) & tds::kStatusEndOfMessage)
                return Read::Message;
        }
    }

    // Waits in poll without waking on its own: the server's stop shuts the socket down, which
    // ends the wait.
    Read readExact(const std::atomic<bool>& stopping, char* buffer, qsizetype size) {
        qsizetype got = 0;
        while (got < size) {
            if (stopping)
                return Read::Closed;
            int timeout = -1;
            if (deadline) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now())
                        .count();
                if (left <= 0)
                    return Read::TimedOut;
                timeout = int(qMin<qint64>(left, std::numeric_limits<int>::max()));
            }
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, timeout);
            if (ready < 0 && errno != EINTR)
                return Read::Closed;
            if (ready <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer + got, size_t(size - got), 0);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return Read::Closed;
            }
            got += n;
        }
        return Read::Message;
    }

    bool send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                readerGone = true;
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    bool reply(const QByteArray& tokens) { return send(tds::packets(tds::kTabularResult, tokens)); }

    // Waits up to ms; true when the client cancelled (sent ATTENTION) meanwhile.
    bool cancelledWithin(const std::atomic<bool>& stopping, int ms, qsizetype bound, bool& broken) {
        const qint64 until = steadyMs() + ms;
        broken = false;
        for (;;) {
            const qint64 left = until - steadyMs();
            if (left <= 0 || stopping)
                return false;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(qMin<qint64>(left, kPollMs)));
            if (ready <= 0)
                continue;
            quint8 type = 0;
            QByteArray payload;
            if (readMessage(stopping, bound, type, payload) != Read::Message) {
                broken = true;
                return false;
            }
            if (type == tds::kAttention)
                return true;
        }
    }
};

LimsServer::LimsServer(ServerOptions options)
    : m_options(std::move(options)), m_faults(m_options.controlFile, m_options.faults),
      m_logins(m_options.passwordHash, m_options.loginLimits) {}

LimsServer::~LimsServer() {
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    if (m_reserveFd >= 0)
        ::close(m_reserveFd);
}

void LimsServer::log(int connection, const QString& text) {
    const QString line = QStringLiteral("%1 [%2] %3\n")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                             .arg(connection)
                             .arg(escapedLogText(text));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_options.logLine) {
        m_options.logLine(line);
        return;
    }
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

bool LimsServer::start(QString* error) {
    // A missing or empty file is refused here, not discovered by the first bench.
    if (!m_options.answer) {
        EmbeddedLims lims(m_options.database);
        const StatementOutcome check = lims.journal(1);
        for (const DbError& e : check.errors) {
            if (e.number != 0) {
                *error = e.description;
                return false;
            }
        }
    }
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        *error = QStringLiteral("cannot create a socket: %1").arg(qt_error_string(errno));
        return false;
    }
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_options.port);
    if (::inet_pton(AF_INET, m_options.listenAddress.toLatin1().constData(), &address.sin_addr) !=
        1) {
        *error = QStringLiteral("'%1' is not an IPv4 address").arg(m_options.listenAddress);
        return false;
    }
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 128) != 0) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_options.listenAddress)
                     .arg(m_options.port)
                     .arg(qt_error_string(errno));
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_reserveFd = openReserve();
    return true;
}

void LimsServer::reap() {
    std::list<std::unique_ptr<Session>> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if ((*it)->finished) {
                ended.push_back(std::move(*it));
                it = m_sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (ended.empty())
        return;
    for (auto& s : ended) {
        s->thread.join();
        ::close(s->fd);
    }
    ended.clear();
#ifdef __GLIBC__
    // A connection's buffers were freed in its thread's arena, which glibc keeps for reuse; what
    // is free is given back, so that a burst of connections does not stay in the resident size.
    ::malloc_trim(0);
#endif
}

void LimsServer::accept() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == EINTR || error == EAGAIN || error == ECONNABORTED)
            return;
        bool closedOne = false;
        if ((error == EMFILE || error == ENFILE) && m_reserveFd >= 0) {
            // The waiting connection is taken with the reserve descriptor and closed at once: the
            // client learns now, and the listening socket stops waking the server for it.
            ::close(m_reserveFd);
            fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                closedOne = true;
            }
            m_reserveFd = openReserve();
        }
        const qint64 now = steadyMs();
        if (now - m_lastOutOfDescriptorsLog >= 1000) {
            m_lastOutOfDescriptorsLog = now;
            log(0, QStringLiteral("cannot take a connection: %1").arg(qt_error_string(error)));
        }
        // Otherwise the listening socket stays ready: a pause keeps the loop from spinning on it.
        if (!closedOne)
            ::poll(nullptr, 0, 100);
        return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A client that does not read its answer is ended after the send time-out: the answer it
    // leaves waiting is given back instead of pinned for as long as the client likes.
    const timeval sendTimeout{m_options.sendTimeoutMs / 1000,
                              (m_options.sendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    char host[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    auto session = std::make_unique<Session>();
    session->fd = fd;
    session->address = QString::fromLatin1(host);
    session->peer = QStringLiteral("%1:%2").arg(session->address).arg(ntohs(peer.sin_port));
    session->deadline = Clock::now() + std::chrono::milliseconds(m_options.loginTimeoutMs);
    Session* s = session.get();
    QString evictedWhy;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int fromAddress = m_loggingInByAddress.value(session->address);
        if (m_loggingIn >= kMaxLoggingIn || fromAddress >= kMaxLoggingInPerAddress) {
            // Over the budget, the oldest connection that has not logged in (of this address
            // when the address's budget is spent) makes way: idle sockets cannot keep a bench
            // that logs in now out, whoever else shares its address.
            const bool addressFull = fromAddress >= kMaxLoggingInPerAddress;
            for (const std::unique_ptr<Session>& other : m_sessions) {
                // One that sent its login and waits for its password check is not idle.
                if (other->loggedIn || other->loginSent || other->evicted || other->finished ||
                    (addressFull && other->address != session->address))
                    continue;
                other->evicted = true;
                ::shutdown(other->fd, SHUT_RDWR);
                const qint64 now = steadyMs();
                if (now - m_lastLoggingInFullLog >= 1000) {
                    m_lastLoggingInFullLog = now;
                    evictedWhy = QStringLiteral("connection from %1 closed for a newer one: %2 "
                                                "connections %3 had not logged in")
                                     .arg(other->peer)
                                     .arg(addressFull ? kMaxLoggingInPerAddress : kMaxLoggingIn)
                                     .arg(addressFull ? QStringLiteral("of its address")
                                                      : QStringLiteral("in all"));
                }
                break;
            }
        }
        ++m_loggingInByAddress[session->address];
        ++m_loggingIn;
        s->id = m_nextId++;
        m_sessions.push_back(std::move(session));
    }
    if (!evictedWhy.isEmpty())
        log(0, evictedWhy);
    s->thread = std::thread([this, s] {
        serve(*s);
        endSession(*s);
        // The descriptor is closed when the thread is reaped.
        s->finished = true;
    });
}

void LimsServer::endSession(Session& s) {
    // The LIMS file is closed before the client hears the end: a bench that opens a new
    // connection at once does not meet this one still closing.
    s.lims.reset();
    ::shutdown(s.fd, SHUT_RDWR);
    if (s.loggedIn) {
        m_serving--;
    } else {
        std::lock_guard<std::mutex> lock(m_mutex);
        leftLoggingIn(s);
    }
}

void LimsServer::leftLoggingIn(Session& s) {
    --m_loggingIn;
    const auto it = m_loggingInByAddress.find(s.address);
    if (it != m_loggingInByAddress.end() && --it.value() <= 0)
        m_loggingInByAddress.erase(it);
}

void LimsServer::serveConnection(int fd, const QString& address) {
    Session s;
    s.fd = fd;
    s.address = address;
    s.peer = address;
    s.deadline = Clock::now() + std::chrono::milliseconds(m_options.loginTimeoutMs);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        s.id = m_nextId++;
        ++m_loggingIn;
        ++m_loggingInByAddress[s.address];
    }
    serve(s);
    endSession(s);
}

void LimsServer::run(const volatile std::sig_atomic_t& stop) {
    while (!stop) {
        reap();
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) > 0)
            accept();
    }
    m_stopping = true;
    std::list<std::unique_ptr<Session>> sessions;
    {
        // Taken out under the lock, joined outside it: a session logs its last line on the way.
        std::lock_guard<std::mutex> lock(m_mutex);
        sessions.swap(m_sessions);
    }
    for (auto& s : sessions)
        ::shutdown(s->fd, SHUT_RDWR);
    for (auto& s : sessions) {
        s->thread.join();
        ::close(s->fd);
    }
}

std::optional<tds::Login7> LimsServer::readLogin(Session& s) {
    auto ended = [&](Session::Read r) {
        switch (r) {
        case Session::Read::TimedOut:
            log(s.id,
                QStringLiteral("closed: no login within %1 ms").arg(m_options.loginTimeoutMs));
            break;
        case Session::Read::TooLarge:
            log(s.id, QStringLiteral("refused: a message of more than %1 bytes before login")
                          .arg(kMaxLoginMessage));
            break;
        default:
            log(s.id, QStringLiteral("closed before login"));
            break;
        }
        return std::nullopt;
    };
    quint8 type = 0;
    QByteArray payload;
    if (const auto r = s.readMessage(m_stopping, kMaxLoginMessage, type, payload);
        r != Session::Read::Message)
        return ended(r);
    if (type == tds::kPreLogin) {
        if (!s.reply(tds::preLoginResponse()))
            return std::nullopt;
        if (const auto r = s.readMessage(m_stopping, kMaxLoginMessage, type, payload);
            r != Session::Read::Message)
            return ended(r);
    }
    if (type != tds::kLogin7) {
        log(s.id, QStringLiteral("refused: not a login (packet type %1)").arg(type));
        return std::nullopt;
    }
    std::optional<tds::Login7> login = tds::parseLogin7(payload);
    payload.fill('\0'); // the scrambled password goes with it
    if (!login)
        log(s.id, QStringLiteral("refused: malformed login"));
    return login;
}

bool LimsServer::logIn(Session& s, tds::Login7& login) {
    const QString user = login.userName;
    const std::optional<quint32> version = tds::negotiatedVersion(login.tdsVersion);
    tds::TokenWriter w;
    // A client that cannot be answered in its own version is refused in the oldest layout.
    w.setTdsVersion(version.value_or(tds::kVersion70));
    auto refuse = [&](qint32 number, quint8 severity, const QString& text, const QString& why) {
        login.password.fill(QLatin1Char('\0'));
        // Logged first: a client that has read the refusal finds it in the log.
        log(s.id, why);
        w.message(number, 1, severity, text, kServerName);
        w.done(tds::kDoneError, 0, 0);
        s.reply(w.take());
        return false;
    };
    if (!version)
        return refuse(kUnsupportedRequest, 20,
                      QStringLiteral("The training LIMS speaks TDS 7.0 to 7.4; this client asked "
                                     "for version %1.")
                          .arg(login.tdsVersion, 8, 16, QLatin1Char('0')),
                      QStringLiteral("login of %1 refused: protocol version %2")
                          .arg(quoted(user))
                          .arg(login.tdsVersion, 8, 16, QLatin1Char('0')));
    // Only benches that logged in count against the cap: idle sockets take no bench's place,
    // and a refused bench is always told why.
    const auto serverFull = [&] {
        return refuse(kTooManyConnections, 20,
                      QStringLiteral("The training LIMS already serves its most connections "
                                     "(%1); the connection has been closed. Try again later.")
                          .arg(m_options.maxConnections),
                      QStringLiteral("refused: %1 connections already (max_connections)")
                          .arg(m_options.maxConnections));
    };
    if (m_serving >= m_options.maxConnections)
        return serverFull();
    if (m_faults.current().refuseLogins)
        return refuse(
            kLoginsRefused, 14,
            QStringLiteral("Login failed for user '%1'. The training LIMS is not "
                           "accepting new connections.")
                .arg(user),
            QStringLiteral("login of %1 refused: logins are switched off").arg(quoted(user)));

    using Verdict = serverlogin::LoginChecker::Verdict;
    Verdict verdict = Verdict::Refused;
    if (user.compare(m_options.user, Qt::CaseInsensitive) == 0)
        verdict =
            m_logins.check(s.address, user, login.password, s.deadline.value_or(Clock::now()));
    else
        m_logins.recordFailure(s.address, user);
    login.password.fill(QLatin1Char('\0'));
    const QString failed = QStringLiteral("Login failed for user '%1'.").arg(user);
    switch (verdict) {
    case Verdict::Accepted:
        break;
    case Verdict::Refused:
        return refuse(
            kLoginFailed, 14, failed,
            QStringLiteral("login of %1 refused: wrong user or password").arg(quoted(user)));
    case Verdict::Throttled:
        return refuse(kLoginFailed, 14,
                      failed + QStringLiteral(" Too many wrong passwords from this address; "
                                              "try again later."),
                      QStringLiteral("login of %1 refused: wrong password, answered late after "
                                     "too many wrong passwords from %2 lately")
                          .arg(quoted(user), s.address));
    case Verdict::TimedOut:
        return refuse(kLoginFailed, 14,
                      failed + QStringLiteral(" The server was too busy checking other logins; "
                                              "try again."),
                      QStringLiteral("login of %1 refused: no turn to check its password "
                                     "within the login time-out")
                          .arg(quoted(user)));
    }

    // The bench's place, taken now that it is in (another may have taken the last meanwhile).
    int serving = m_serving.load();
    do {
        if (serving >= m_options.maxConnections)
            return serverFull();
    } while (!m_serving.compare_exchange_weak(serving, serving + 1));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        leftLoggingIn(s);
    }
    s.loggedIn = true;

    const QString database = login.database.isEmpty() ? QStringLiteral("lab") : login.database;
    w.envChange(1, database, QStringLiteral("master"));
    w.message(5701, 2, 0, QStringLiteral("Changed database context to '%1'.").arg(database),
              kServerName);
    w.envChangeCollation();
    w.envChange(2, QStringLiteral("us_english"), QString());
    w.message(5703, 1, 0, QStringLiteral("Changed language setting to us_english."), kServerName);
    s.version = *version;
    w.loginAck(tds::loginAckVersion(*version), QStringLiteral("Orvane training LIMS"));
    w.envChange(4, QString::number(tds::kPacketSize), QString::number(tds::kPacketSize));
    w.done(tds::kDoneFinal, 0, 0);
    if (!s.reply(w.take()))
        return false;
    log(s.id,
        QStringLiteral("login of %1 from host %2, program %3, database %4")
            .arg(quoted(user), quoted(login.hostName), quoted(login.appName), quoted(database)));
    return true;
}

void LimsServer::serve(Session& s) {
    log(s.id, QStringLiteral("connection from %1").arg(s.peer));
    std::optional<tds::Login7> login = readLogin(s);
    s.loginSent = login.has_value();
    if (!login || !logIn(s, *login))
        return;
    login.reset();
    s.deadline.reset();
    if (!m_options.answer) {
        EmbeddedLims::Options limsOptions;
        limsOptions.writerQueue = m_writers;
        s.lims = std::make_unique<EmbeddedLims>(m_options.database, limsOptions);
    }
    serveStatements(s);
    if (s.readerGone)
        log(s.id, QStringLiteral("closed: the client did not read its answer within %1 ms")
                      .arg(m_options.sendTimeoutMs));
    log(s.id, QStringLiteral("connection closed"));
}

void LimsServer::serveStatements(Session& s) {
    tds::TokenWriter w;
    w.setTdsVersion(s.version);
    for (;;) {
        quint8 type = 0;
        QByteArray payload; // given back after every message
        const Session::Read read =
            s.readMessage(m_stopping, m_options.maxMessageBytes, type, payload);
        if (read == Session::Read::TooLarge) {
            w.message(kUnsupportedRequest, 1, 20,
                      QStringLiteral("The training LIMS takes messages of at most %1 bytes; the "
                                     "connection has been closed.")
                          .arg(m_options.maxMessageBytes),
                      kServerName);
            w.done(tds::kDoneError, 0, 0);
            log(s.id, QStringLiteral("refused: a message of more than %1 bytes; connection closed")
                          .arg(m_options.maxMessageBytes));
            s.reply(w.take());
            return;
        }
        if (read != Session::Read::Message)
            return;
        if (type == tds::kAttention) {
            // A cancel that crossed a finished answer is still acknowledged.
            w.done(tds::kDoneAttention, 0, 0);
            if (!s.reply(w.take()))
                return;
            continue;
        }
        if (type != tds::kSqlBatch) {
            // Counted against the cut-off and journaled like any refused statement.
            const QList<DbError> unsupported{
                DbError{kUnsupportedRequest,
                        QStringLiteral("The training LIMS answers SQL batches only.")}};
            const StatementOutcome refused =
                s.lims ? s.lims->refuse(
                             QStringLiteral("(a request of packet type %1, not a SQL batch)")
                                 .arg(type),
                             unsupported)
                       : StatementOutcome{ResultSet(), unsupported};
            bool cutOff = false;
            for (const DbError& e : refused.errors) {
                const tds::Severity sev = e.number == kUnsupportedRequest
                                              ? tds::Severity{16, 1}
                                              : tds::severityOf(e.number);
                w.message(e.number, sev.state, sev.severity, e.description, kServerName);
                cutOff = cutOff || e.number == LimsErrors::kTooManyRefused;
            }
            w.done(tds::kDoneError, 0, 0);
            log(s.id, QStringLiteral("refused: packet type %1 is not a SQL batch").arg(type));
            if (!s.reply(w.take()))
                return;
            if (cutOff) {
                log(s.id, QStringLiteral("closed: too many refused statements"));
                return;
            }
            continue;
        }
        const std::optional<QString> text = tds::batchText(payload);
        payload = QByteArray();
        if (!text)
            return;
        const QString sql = *text;
        const ServerFaults now = m_faults.current();
        log(s.id, QStringLiteral("statement: %1").arg(bounded(limsprocs::maskSecrets(sql), 4000)));

        if (now.delayMs > 0) {
            bool broken = false;
            if (s.cancelledWithin(m_stopping, now.delayMs, m_options.maxMessageBytes, broken)) {
                log(s.id, QStringLiteral("cancelled by the client"));
                w.done(tds::kDoneAttention, 0, 0);
                if (!s.reply(w.take()))
                    return;
                continue;
            }
            if (broken || m_stopping)
                return;
        }

        // Session settings before the statement are accepted and the statement runs; a batch of
        // settings alone answers success, whatever the faults.
        const sessionsettings::Batch batch = sessionsettings::split(sql);
        StatementOutcome outcome;
        // Errors the fault switch injects are answered as the LIMS's own errors of their
        // numbers, whatever those mean to the server itself (50001, its cut-off, among them).
        bool injected = false;
        if (!batch.errors.isEmpty()) {
            // Refused in front of the LIMS: the LIMS still journals and counts it.
            if (s.lims)
                outcome = s.lims->refuse(sql, batch.errors);
            else
                outcome.errors = batch.errors;
        } else if (batch.statement.isEmpty()) {
            outcome = StatementOutcome{};
        } else if (!now.errors.isEmpty()) {
            outcome.errors = now.errors;
            injected = true;
        } else if (m_options.answer) {
            outcome = m_options.answer(batch.statement);
        } else {
            outcome = s.lims->execute(batch.statement);
        }
        bool failed = false;
        QStringList numbers;
        for (const DbError& e : outcome.errors) {
            const tds::Severity sev = injected ? tds::Severity{16, 1} : tds::severityOf(e.number);
            w.message(e.number, sev.state, sev.severity, e.description, kServerName);
            if (e.number != 0) {
                failed = true;
                numbers.append(QString::number(e.number));
            }
        }
        if (outcome.rows.hasColumns() && !failed) {
            const int limit = now.dropAfterRows;
            const int rows = w.resultSet(outcome.rows, limit);
            if (limit >= 0) {
                // Half an answer, then the link goes.
                s.send(tds::packets(tds::kTabularResult, w.take(), tds::kPacketSize, false));
                log(s.id, QStringLiteral("connection dropped after %1 rows").arg(rows));
                s.lims.reset();
                ::shutdown(s.fd, SHUT_RDWR);
                return;
            }
            w.done(tds::kDoneCount, tds::kCommandSelect, quint64(rows));
            log(s.id, QStringLiteral("answered %1 rows").arg(rows));
        } else {
            w.done(failed ? tds::kDoneError : tds::kDoneFinal, 0, 0);
            log(s.id, failed
                          ? QStringLiteral("answered errors %1").arg(numbers.join(QLatin1Char(',')))
                      : batch.statement.isEmpty() ? QStringLiteral("answered session settings only")
                                                  : QStringLiteral("answered no rows"));
        }
        if (!s.reply(w.take()))
            return;
        for (const DbError& e : outcome.errors) {
            if (e.number == LimsErrors::kTooManyRefused && !injected) {
                log(s.id, QStringLiteral("closed: too many refused statements"));
                return;
            }
        }
    }
}
