#include "LimsServer.h"

#include "ServerLogin.h"
#include "TdsCodec.h"
#include "lims/EmbeddedLims.h"
#include "lims/LimsProcedures.h"
#include "lims/TsqlParser.h"
#include "settings/InstallConfig.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kServerName = QStringLiteral("ORVANE-LIMS");
constexpr int kPollMs = 200;
constexpr int kMaxMessage = 16 * 1024 * 1024;

// SQL Server's numbers for the login failures.
constexpr qint32 kLoginFailed = 18456;
constexpr qint32 kLoginsRefused = 18451;
constexpr qint32 kUnsupportedRequest = 50000;

QString oneLine(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

ServerFaults ServerFaults::fromText(const QString& text, const ServerFaults& base) {
    const InstallConfig config = InstallConfig::fromText(text);
    ServerFaults faults = base;
    bool ok = false;
    if (config.contains(QStringLiteral("delay_ms"))) {
        const int v = config.value(QStringLiteral("delay_ms")).toInt(&ok);
        faults.delayMs = ok ? qMax(0, v) : 0;
    }
    if (config.contains(QStringLiteral("drop_after_rows"))) {
        const int v = config.value(QStringLiteral("drop_after_rows")).toInt(&ok);
        faults.dropAfterRows = ok ? v : -1;
    }
    if (config.contains(QStringLiteral("refuse_logins")))
        faults.refuseLogins = config.value(QStringLiteral("refuse_logins")) == QLatin1String("1");
    if (config.contains(QStringLiteral("errors"))) {
        faults.errors.clear();
        const QStringList entries =
            config.value(QStringLiteral("errors")).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        for (const QString& entry : entries) {
            const qsizetype colon = entry.indexOf(QLatin1Char(':'));
            const qint32 number = entry.left(colon).trimmed().toInt(&ok);
            if (colon > 0 && ok)
                faults.errors.append(DbError{number, entry.mid(colon + 1).trimmed()});
        }
    }
    return faults;
}

struct LimsServer::Session {
    int id = 0;
    int fd = -1;
    QString peer;
    std::thread thread;
    std::atomic<bool> finished{false};
    std::unique_ptr<EmbeddedLims> lims;

    // Reads one whole message (all its packets); false on a closed link or when stopping.
    bool readMessage(const std::atomic<bool>& stopping, quint8& type, QByteArray& payload) {
        payload.clear();
        for (;;) {
            char header[tds::kHeaderSize];
            if (!readExact(stopping, header, tds::kHeaderSize))
                return false;
            type = quint8(header[0]);
            const quint16 length = qFromBigEndian<quint16>(header + 2);
            if (length < tds::kHeaderSize)
                return false;
            QByteArray body(length - tds::kHeaderSize, '\0');
            if (!readExact(stopping, body.data(), body.size()))
                return false;
            payload.append(body);
            if (payload.size() > kMaxMessage)
                return false;
            if (quint8(header[1]) & tds::kStatusEndOfMessage)
                return true;
        }
    }

    bool readExact(const std::atomic<bool>& stopping, char* buffer, qsizetype size) {
        qsizetype got = 0;
        while (got < size) {
            if (stopping)
                return false;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kPollMs);
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer + got, size_t(size - got), 0);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                return false;
            }
            got += n;
        }
        return true;
    }

    bool send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    bool reply(const QByteArray& tokens) { return send(tds::packets(tds::kTabularResult, tokens)); }

    // Waits up to ms; true when the client cancelled (sent ATTENTION) meanwhile.
    bool cancelledWithin(const std::atomic<bool>& stopping, int ms, bool& broken) {
        const qint64 until = QDateTime::currentMSecsSinceEpoch() + ms;
        broken = false;
        for (;;) {
            const qint64 left = until - QDateTime::currentMSecsSinceEpoch();
            if (left <= 0 || stopping)
                return false;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(qMin<qint64>(left, kPollMs)));
            if (ready <= 0)
                continue;
            quint8 type = 0;
            QByteArray payload;
            if (!readMessage(stopping, type, payload)) {
                broken = true;
                return false;
            }
            if (type == tds::kAttention)
                return true;
        }
    }
};

LimsServer::LimsServer(ServerOptions options) : m_options(std::move(options)) {}

LimsServer::~LimsServer() {
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void LimsServer::log(int connection, const QString& text) {
    const QString line = QStringLiteral("%1 [%2] %3\n")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                             .arg(connection)
                             .arg(oneLine(text));
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

ServerFaults LimsServer::currentFaults() const {
    if (m_options.controlFile.isEmpty())
        return m_options.faults;
    QFile file(m_options.controlFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return m_options.faults;
    return ServerFaults::fromText(QString::fromUtf8(file.readAll()), m_options.faults);
}

bool LimsServer::start(QString* error) {
    // The first opening creates (and seeds) a new file before any connection can race for it.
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
        ::listen(m_listenFd, 16) != 0) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(m_options.listenAddress)
                     .arg(m_options.port)
                     .arg(qt_error_string(errno));
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    return true;
}

void LimsServer::run(const volatile std::sig_atomic_t& stop) {
    while (!stop) {
        // Connections that have ended give back their threads.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_sessions.begin(); it != m_sessions.end();) {
                if ((*it)->finished) {
                    (*it)->thread.join();
                    it = m_sessions.erase(it);
                } else {
                    ++it;
                }
            }
        }
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd =
            ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
        auto session = std::make_unique<Session>();
        session->fd = fd;
        session->peer =
            QStringLiteral("%1:%2").arg(QString::fromLatin1(host)).arg(ntohs(peer.sin_port));
        Session* s = session.get();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            s->id = m_nextId++;
            m_sessions.push_back(std::move(session));
        }
        s->thread = std::thread([this, s] {
            serve(*s);
            ::close(s->fd);
            s->finished = true;
        });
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
    for (auto& s : sessions)
        s->thread.join();
}

void LimsServer::serve(Session& s) {
    log(s.id, QStringLiteral("connection from %1").arg(s.peer));
    quint8 type = 0;
    QByteArray payload;
    if (!s.readMessage(m_stopping, type, payload)) {
        log(s.id, QStringLiteral("closed before login"));
        return;
    }
    if (type == tds::kPreLogin) {
        if (!s.reply(tds::preLoginResponse()) || !s.readMessage(m_stopping, type, payload))
            return;
    }
    if (type != tds::kLogin7) {
        log(s.id, QStringLiteral("refused: not a login (packet type %1)").arg(type));
        return;
    }
    std::optional<tds::Login7> login = tds::parseLogin7(payload);
    payload.fill('\0'); // the scrambled password goes with it
    if (!login) {
        log(s.id, QStringLiteral("refused: malformed login"));
        return;
    }
    const ServerFaults faults = currentFaults();
    tds::TokenWriter w;
    w.setTdsVersion(login->tdsVersion);
    const QString user = login->userName;
    const bool userMatches = user.compare(m_options.user, Qt::CaseInsensitive) == 0;
    const bool passwordMatches =
        serverlogin::verifyPassword(login->password, m_options.passwordHash);
    login->password.fill(QLatin1Char('\0'));
    if (faults.refuseLogins || !userMatches || !passwordMatches) {
        const bool refusing = faults.refuseLogins;
        const QString text =
            refusing ? QStringLiteral("Login failed for user '%1'. The training LIMS is not "
                                      "accepting new connections.")
                           .arg(user)
                     : QStringLiteral("Login failed for user '%1'.").arg(user);
        w.message(refusing ? kLoginsRefused : kLoginFailed, 1, 14, text, kServerName);
        w.done(tds::kDoneError, 0, 0);
        s.reply(w.take());
        log(s.id, refusing
                      ? QStringLiteral("login of '%1' refused: logins are switched off").arg(user)
                      : QStringLiteral("login of '%1' refused: wrong user or password").arg(user));
        return;
    }
    const QString database = login->database.isEmpty() ? QStringLiteral("lab") : login->database;
    w.envChange(1, database, QStringLiteral("master"));
    w.message(5701, 2, 0, QStringLiteral("Changed database context to '%1'.").arg(database),
              kServerName);
    w.envChangeCollation();
    w.envChange(2, QStringLiteral("us_english"), QString());
    w.message(5703, 1, 0, QStringLiteral("Changed language setting to us_english."), kServerName);
    // The client's version is acknowledged as asked, from 7.1 on.
    const quint32 version = login->tdsVersion >= 0x71000001 ? login->tdsVersion : 0x74000004;
    w.loginAck(version, QStringLiteral("Orvane training LIMS"));
    w.envChange(4, QString::number(tds::kPacketSize), QString::number(tds::kPacketSize));
    w.done(tds::kDoneFinal, 0, 0);
    if (!s.reply(w.take()))
        return;
    log(s.id, QStringLiteral("login of '%1' from host '%2', program '%3', database '%4'")
                  .arg(user, login->hostName, login->appName, database));

    if (!m_options.answer)
        s.lims = std::make_unique<EmbeddedLims>(m_options.database);
    for (;;) {
        if (!s.readMessage(m_stopping, type, payload))
            break;
        if (type == tds::kAttention) {
            // A cancel that crossed a finished answer is still acknowledged.
            w.done(tds::kDoneAttention, 0, 0);
            if (!s.reply(w.take()))
                break;
            continue;
        }
        if (type != tds::kSqlBatch) {
            w.message(kUnsupportedRequest, 1, 16,
                      QStringLiteral("The training LIMS answers SQL batches only."), kServerName);
            w.done(tds::kDoneError, 0, 0);
            if (!s.reply(w.take()))
                break;
            continue;
        }
        const std::optional<QString> text = tds::batchText(payload);
        if (!text)
            break;
        const QString sql = *text;
        const ServerFaults now = currentFaults();
        log(s.id, QStringLiteral("statement: %1").arg(limsprocs::maskSecrets(sql)));

        if (now.delayMs > 0) {
            bool broken = false;
            if (s.cancelledWithin(m_stopping, now.delayMs, broken)) {
                log(s.id, QStringLiteral("cancelled by the client"));
                w.done(tds::kDoneAttention, 0, 0);
                if (!s.reply(w.take()))
                    break;
                continue;
            }
            if (broken || m_stopping)
                break;
        }

        // Session settings a driver sends on its own are accepted and ignored.
        if (sql.trimmed().startsWith(QLatin1String("SET "), Qt::CaseInsensitive)) {
            w.done(tds::kDoneFinal, 0, 0);
            if (!s.reply(w.take()))
                break;
            continue;
        }

        StatementOutcome outcome;
        if (!now.errors.isEmpty())
            outcome.errors = now.errors;
        else if (m_options.answer)
            outcome = m_options.answer(sql);
        else
            outcome = s.lims->execute(sql);
        bool failed = false;
        QStringList numbers;
        for (const DbError& e : outcome.errors) {
            const tds::Severity sev = tds::severityOf(e.number);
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
                ::shutdown(s.fd, SHUT_RDWR);
                return;
            }
            w.done(tds::kDoneCount, tds::kCommandSelect, quint64(rows));
            log(s.id, QStringLiteral("answered %1 rows").arg(rows));
        } else {
            w.done(failed ? tds::kDoneError : tds::kDoneFinal, 0, 0);
            log(s.id, failed
                          ? QStringLiteral("answered errors %1").arg(numbers.join(QLatin1Char(',')))
                          : QStringLiteral("answered no rows"));
        }
        if (!s.reply(w.take()))
            break;
    }
    log(s.id, QStringLiteral("connection closed"));
}
