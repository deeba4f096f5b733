#include "LinkCutProxy.h"

#include "TdsCodec.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 100;

// Splits whole packets off the front of a byte stream. A message ends with the packet whose
// status has the end-of-message bit.
struct PacketReader {
    QByteArray buffer;
    QByteArray message; // the raw packets of the message so far
    QByteArray payload; // their bodies
    quint8 type = 0;

    // True when a whole message is in message/payload; call again for the next one.
    bool nextMessage(bool& malformed) {
        malformed = false;
        while (buffer.size() >= tds::kHeaderSize) {
            const int length = (quint8(buffer.at(2)) << 8) | quint8(buffer.at(3));
            if (length < tds::kHeaderSize) {
                malformed = true;
                return false;
            }
            if (buffer.size() < length)
                return false;
            if (message.isEmpty())
                type = quint8(buffer.at(0));
            const bool end = quint8(buffer.at(1)) & tds::kStatusEndOfMessage;
            message.append(buffer.constData(), length);
            payload.append(buffer.constData() + tds::kHeaderSize, length - tds::kHeaderSize);
            buffer.remove(0, length);
            if (end)
                return true;
        }
        return false;
    }
    void clearMessage() {
        message.clear();
        payload.clear();
    }
};

bool sendAll(int fd, const char* data, qsizetype size) {
    qsizetype sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size_t(size - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Appends what can be read now; false when the peer closed or the link failed.
bool readSome(int fd, QByteArray& into) {
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into.append(chunk, n);
        return true;
    }
}

void closeLink(int& fd) {
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        fd = -1;
    }
}

} // namespace

struct LinkCutProxy::Link {
    int clientFd = -1;
    int serverFd = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
};

LinkCutProxy::LinkCutProxy(QString serverAddress, quint16 serverPort, std::uint32_t seed)
    : m_serverAddress(std::move(serverAddress)), m_serverPort(serverPort), m_random(seed) {}

LinkCutProxy::~LinkCutProxy() {
    stop();
}

QString LinkCutProxy::cutName(Cut cut) {
    switch (cut) {
    case Cut::BeforeRequest:
        return QStringLiteral("before the request");
    case Cut::BeforeAnswer:
        return QStringLiteral("before the answer");
    case Cut::DuringAnswer:
        return QStringLiteral("during the answer");
    }
    return QString();
}

bool LinkCutProxy::start(QString* error) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        *error = QStringLiteral("cannot create a socket");
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 128) != 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1: %1").arg(qt_error_string(errno));
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void LinkCutProxy::stop() {
    if (m_stopping.exchange(true))
        return;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::list<std::unique_ptr<Link>> links;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        links.swap(m_links);
    }
    for (auto& link : links)
        link->thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
}

void LinkCutProxy::addRule(const Rule& rule) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.push_back(rule);
}

void LinkCutProxy::clearRules() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.clear();
}

std::vector<LinkCutProxy::CutRecord> LinkCutProxy::cuts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cuts;
}

bool LinkCutProxy::decide(const QString& statement, Rule& chosen) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Rule& rule : m_rules) {
        if (rule.times == 0)
            continue;
        if (!rule.contains.isEmpty() && !statement.contains(rule.contains, Qt::CaseInsensitive))
            continue;
        if (rule.probability < 1.0 &&
            std::uniform_real_distribution<double>(0.0, 1.0)(m_random) >= rule.probability)
            continue;
        if (rule.times > 0)
            --rule.times;
        chosen = rule;
        m_cuts.push_back(CutRecord{rule.cut, statement});
        return true;
    }
    return false;
}

void LinkCutProxy::acceptLoop() {
    while (!m_stopping) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_links.begin(); it != m_links.end();) {
                if ((*it)->finished) {
                    (*it)->thread.join();
                    it = m_links.erase(it);
                } else {
                    ++it;
                }
            }
        }
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: wait rather than spin on a listening socket that stays ready.
            if (errno == EMFILE || errno == ENFILE)
                ::poll(nullptr, 0, kPollMs);
            continue;
        }
        ++m_connections;
        auto link = std::make_unique<Link>();
        link->clientFd = fd;
        Link* raw = link.get();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_links.push_back(std::move(link));
        raw->thread = std::thread([this, raw] {
            serve(*raw);
            closeLink(raw->clientFd);
            closeLink(raw->serverFd);
            raw->finished = true;
        });
    }
}

void LinkCutProxy::serve(Link& link) {
    link.serverFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (link.serverFd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_serverPort);
    if (::inet_pton(AF_INET, m_serverAddress.toLatin1().constData(), &address.sin_addr) != 1 ||
        ::connect(link.serverFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return;
    const int on = 1;
    ::setsockopt(link.serverFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(link.clientFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    PacketReader fromClient;
    PacketReader fromServer;
    // The batch being cut, once forwarded: its answer is held back until it is whole.
    bool holdingAnswer = false;
    Rule cut;
    while (!m_stopping) {
        pollfd fds[2] = {{link.clientFd, POLLIN, 0}, {link.serverFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, kPollMs);
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!readSome(link.clientFd, fromClient.buffer))
                return;
            bool malformed = false;
            while (fromClient.nextMessage(malformed)) {
                const QByteArray message = fromClient.message;
                if (fromClient.type == tds::kSqlBatch && !holdingAnswer) {
                    const QString text = tds::batchText(fromClient.payload).value_or(QString());
                    if (decide(text, cut)) {
                        if (cut.cut == Cut::BeforeRequest)
                            return;
                        holdingAnswer = true;
                    }
                }
                fromClient.clearMessage();
                if (!sendAll(link.serverFd, message.constData(), message.size()))
                    return;
            }
            if (malformed)
                return;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const qsizetype before = fromServer.buffer.size();
            if (!readSome(link.serverFd, fromServer.buffer))
                return;
            if (!holdingAnswer) {
                // Passed through as it comes; only the cut answer is taken apart.
                const QByteArray fresh = fromServer.buffer.mid(before);
                fromServer.buffer.clear();
                if (!sendAll(link.clientFd, fresh.constData(), fresh.size()))
                    return;
                continue;
            }
            bool malformed = false;
            if (fromServer.nextMessage(malformed)) {
                // The statement has run and its whole answer is here: the client gets at most
                // its first bytes, never all of it.
                const QByteArray answer = fromServer.message;
                const qsizetype shown =
                    cut.cut == Cut::DuringAnswer
                        ? qBound(qsizetype(0), qsizetype(cut.answerBytes), answer.size() - 1)
                        : 0;
                if (shown > 0)
                    sendAll(link.clientFd, answer.constData(), shown);
                return;
            }
            if (malformed)
                return;
        }
    }
}
