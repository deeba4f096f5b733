// The link-cutting proxy that the connector and load tests put between a client and the LIMS
// server: each kind of cut must happen exactly where it says, or those tests prove nothing.

#include "LinkCutProxy.h"
#include "TdsCodec.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray batchMessage(const QString& text) {
    QByteArray payload(4, '\0');
    qToLittleEndian<quint32>(4, payload.data()); // ALL_HEADERS with no header
    payload.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return tds::packets(tds::kSqlBatch, payload);
}

// Reads until the peer closes or nothing comes for a while; answers what arrived.
QByteArray readUntilClosed(int fd, bool* closed = nullptr) {
    QByteArray got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) {
            if (closed)
                *closed = false;
            return got;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (closed)
                *closed = true;
            return got;
        }
        got.append(chunk, n);
    }
}

// Reads up to size bytes; fewer when the link closes or stays silent.
QByteArray readBytes(int fd, qsizetype size) {
    QByteArray got;
    while (got.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        char chunk[4096];
        const ssize_t n =
            ::recv(fd, chunk, size_t(qMin<qsizetype>(sizeof chunk, size - got.size())), 0);
        if (n <= 0)
            break;
        got.append(chunk, n);
    }
    return got;
}

int connectTo(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A stand-in server: answers every whole message with a fixed answer of several packets and
// counts the batches it received.
class FakeServer {
public:
    FakeServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~FakeServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    int batches() const { return m_batches; }
    static QByteArray answer() {
        return tds::packets(tds::kTabularResult, QByteArray(300, 'A'), 128);
    }

private:
    void run() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_fd, nullptr, nullptr);
            QByteArray buffer;
            while (!m_stop) {
                pollfd c{client, POLLIN, 0};
                if (::poll(&c, 1, 50) <= 0)
                    continue;
                char chunk[4096];
                const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                buffer.append(chunk, n);
                while (buffer.size() >= tds::kHeaderSize) {
                    const int length = qFromBigEndian<quint16>(buffer.constData() + 2);
                    if (buffer.size() < length)
                        break;
                    const bool end = quint8(buffer.at(1)) & tds::kStatusEndOfMessage;
                    if (quint8(buffer.at(0)) == tds::kSqlBatch && end)
                        ++m_batches;
                    buffer.remove(0, length);
                    if (end) {
                        const QByteArray a = answer();
                        ::send(client, a.constData(), size_t(a.size()), MSG_NOSIGNAL);
                    }
                }
            }
            ::close(client);
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_batches{0};
    std::thread m_thread;
};

struct CutCase {
    const char* name;
    LinkCutProxy::Cut cut;
    bool serverRuns;       // the batch reached the server
    qsizetype clientBytes; // what the client received of the answer
};

TEST(LinkCutProxy, CutsEachKindWhereItSays) {
    const CutCase cases[] = {
        {"before the request", LinkCutProxy::Cut::BeforeRequest, false, 0},
        {"before the answer", LinkCutProxy::Cut::BeforeAnswer, true, 0},
        {"during the answer", LinkCutProxy::Cut::DuringAnswer, true, 20},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server;
        LinkCutProxy proxy(QStringLiteral("127.0.0.1"), server.port());
        QString error;
        ASSERT_TRUE(proxy.start(&error)) << error.toStdString();
        proxy.addRule({QStringLiteral("SET_BATCH_SAMPLES"), c.cut, 1, 1.0, 20});

        const int fd = connectTo(proxy.port());
        ASSERT_GE(fd, 0);
        // A batch no rule names goes through whole.
        const QByteArray read = batchMessage(QStringLiteral("select 1"));
        ::send(fd, read.constData(), size_t(read.size()), 0);
        EXPECT_EQ(readBytes(fd, FakeServer::answer().size()), FakeServer::answer());

        const QByteArray write =
            batchMessage(QStringLiteral("exec labrack.dbo.set_batch_samples @batch_id = null"));
        ::send(fd, write.constData(), size_t(write.size()), 0);
        bool closed = false;
        const QByteArray answer = readUntilClosed(fd, &closed);
        ::close(fd);
        EXPECT_TRUE(closed);
        EXPECT_EQ(answer, FakeServer::answer().left(c.clientBytes));
        proxy.stop();
        EXPECT_EQ(server.batches(), c.serverRuns ? 2 : 1);
        ASSERT_EQ(proxy.cuts().size(), 1u);
        EXPECT_EQ(proxy.cuts().front().cut, c.cut);
        EXPECT_TRUE(proxy.cuts().front().statement.contains(QLatin1String("set_batch_samples")));
    }
}

TEST(LinkCutProxy, RuleCountsDownAndLaterBatchesPass) {
    FakeServer server;
    LinkCutProxy proxy(QStringLiteral("127.0.0.1"), server.port());
    QString error;
    ASSERT_TRUE(proxy.start(&error));
    proxy.addRule({QString(), LinkCutProxy::Cut::BeforeAnswer, 1, 1.0, 0});
    for (int i = 0; i < 2; ++i) {
        const int fd = connectTo(proxy.port());
        const QByteArray batch = batchMessage(QStringLiteral("select 1"));
        ::send(fd, batch.constData(), size_t(batch.size()), 0);
        if (i == 0) {
            EXPECT_TRUE(readUntilClosed(fd).isEmpty());
        } else {
            EXPECT_EQ(readBytes(fd, FakeServer::answer().size()), FakeServer::answer());
        }
        ::close(fd);
    }
    EXPECT_EQ(proxy.cuts().size(), 1u);
    EXPECT_EQ(proxy.connectionsSeen(), 2);
}

} // namespace
