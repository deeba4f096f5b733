// What the LIMS server gives to whoever has not logged in: a bounded time, a bounded message, a
// bounded number of connections, a bounded share of the processor for password checks, and a
// login in the protocol version asked for or none. Each is driven the way it happens in the
// field, by raw clients and by FreeTDS's driver; the server must serve a good client afterwards.
#include "db/OdbcConnector.h"
#include "db/OdbcTestSetup.h"
#include "lims/DemoSeed.h"
#include "lims/InProcessLimsServer.h"
#include "lims/TdsTestClient.h"
#include "support/LimsServerProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kHistory = QStringLiteral("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'");

// A demo laboratory and orvane-lims-server on it, in its own process.
class LimsServerLimitsTest : public ::testing::Test {
protected:
    bool startServer(const QStringList& args = {}) {
        database = dir.filePath("lims.sqlite");
        QString message;
        if (!seedDemoLims(database, false, &message))
            return false;
        return server.start(database, args);
    }
    // A client that logs in and runs a statement of the bench.
    void expectGoodClientServed() {
        TdsTestClient good;
        ASSERT_TRUE(good.connect(server.port()));
        const auto login = good.logIn(LimsServerProcess::kUser, LimsServerProcess::kPassword);
        ASSERT_TRUE(login.has_value());
        EXPECT_TRUE(login->loginAck.has_value());
        const auto answer = good.batch(kHistory);
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->rows);
        EXPECT_TRUE(answer->errors.isEmpty());
    }
    // The server's peak resident size so far, in kB.
    qint64 peakResidentKb() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(server.pid()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(status.readAll());
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }
    QTemporaryDir dir;
    QString database;
    LimsServerProcess server;
};

// A message of packets, none marked as the last, as long as the link takes them.
void sendEndlessMessage(TdsTestClient& client, quint8 type, qsizetype total) {
    QByteArray packet(4096, 'x');
    packet[0] = char(type);
    packet[1] = 0; // not the end of the message
    packet[2] = char(0x10);
    packet[3] = 0;
    for (qsizetype sent = 0; sent < total; sent += packet.size()) {
        if (!client.sendRaw(packet))
            return;
    }
}

// Silent clients, one that stops after the pre-login and one that stops halfway through a packet
// header, are closed at the login time-out; a good client is served all along.
TEST_F(LimsServerLimitsTest, ConnectionWithoutLoginIsClosedAtTheLoginTimeOut) {
    ASSERT_TRUE(startServer({"--login-timeout", "1"})) << server.log().toStdString();
    TdsTestClient silent, afterPreLogin, halfHeader;
    ASSERT_TRUE(silent.connect(server.port()));
    ASSERT_TRUE(afterPreLogin.connect(server.port()));
    ASSERT_TRUE(afterPreLogin.sendMessage(tds::kPreLogin, TdsTestClient::preLogin()));
    ASSERT_TRUE(afterPreLogin.readMessage().has_value());
    ASSERT_TRUE(halfHeader.connect(server.port()));
    ASSERT_TRUE(halfHeader.sendRaw(QByteArray("\x12\x01\x00", 3)));
    expectGoodClientServed();
    for (TdsTestClient* c : {&silent, &afterPreLogin, &halfHeader})
        EXPECT_TRUE(c->closedWithin(20000));
    EXPECT_EQ(server.count("closed: no login within 1000 ms"), 3) << server.log().toStdString();
    expectGoodClientServed();
}

// Oversize messages before and after login are refused at the packet that passes the bound,
// without the rest being read or kept: the server's peak size hardly moves.
TEST_F(LimsServerLimitsTest, OversizeMessagesAreRefusedWithoutTheServerGrowing) {
    ASSERT_TRUE(startServer()) << server.log().toStdString();
    expectGoodClientServed();
    const qint64 before = peakResidentKb();
    ASSERT_GT(before, 0);
    constexpr qsizetype kTwelveMegabytes = 12 * 1024 * 1024;
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i) {
        clients.emplace_back([this] {
            TdsTestClient c;
            ASSERT_TRUE(c.connect(server.port()));
            sendEndlessMessage(c, tds::kPreLogin, kTwelveMegabytes);
            EXPECT_TRUE(c.closedWithin(20000));
        });
        clients.emplace_back([this] {
            TdsTestClient c;
            ASSERT_TRUE(c.connect(server.port()));
            ASSERT_TRUE(c.logIn(LimsServerProcess::kUser, LimsServerProcess::kPassword));
            sendEndlessMessage(c, tds::kSqlBatch, kTwelveMegabytes);
            EXPECT_TRUE(c.closedWithin(20000));
        });
    }
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(server.count("refused: a message of more than 65536 bytes before login"), 3)
        << server.log().toStdString();
    EXPECT_EQ(server.count("refused: a message of more than 1048576 bytes"), 3);
    // Six connections of at most 1 MiB each (the sanitizers keep freed blocks a while), where
    // buffering the messages would take over 70 MB.
    const qint64 after = peakResidentKb();
    EXPECT_LT(after - before, 16 * 1024) << "peak " << before << " kB, then " << after << " kB";
    expectGoodClientServed();
}

// Out of descriptors, the server takes each waiting connection and closes it at once instead of
// leaving it unanswered (and being woken for it without end); once descriptors are free again it
// serves as before.
TEST_F(LimsServerLimitsTest, OutOfDescriptorsNewConnectionsAreClosedAndTheServerRecovers) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' own checks open pipes (to probe memory) in the server's threads; out of
    // descriptors they fail and report errors that are not there.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    server.setDescriptorLimit(40);
    ASSERT_TRUE(startServer({"--login-timeout", "120"})) << server.log().toStdString();
    std::vector<std::unique_ptr<TdsTestClient>> held;
    // Logged in, each holds its socket and its connection to the LIMS file (sockets that never
    // log in make way for newer ones and never run the descriptors out).
    for (int i = 0; i < 60; ++i) {
        held.push_back(std::make_unique<TdsTestClient>());
        ASSERT_TRUE(held.back()->connect(server.port()));
        const auto login =
            held.back()->logIn(LimsServerProcess::kUser, LimsServerProcess::kPassword);
        if (login && login->loginAck)
            held.back()->batch("exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'");
    }
    EXPECT_TRUE(held.back()->closedWithin(10000));
    EXPECT_GE(server.count("cannot take a connection"), 1) << server.log().toStdString();
    held.clear();
    // The held connections end as the server sees them go; a good client gets in after that.
    QElapsedTimer waited;
    waited.start();
    bool served = false;
    while (!served && waited.elapsed() < 20000) {
        TdsTestClient good;
        served = good.connect(server.port()) &&
                 good.logIn(LimsServerProcess::kUser, LimsServerProcess::kPassword)
                     .value_or(TdsTestClient::Answer{})
                     .loginAck.has_value();
        if (!served)
            QThread::msleep(100);
    }
    EXPECT_TRUE(served) << server.log().toStdString();
    expectGoodClientServed();
}

class LimsServerLoginTest : public ::testing::Test {
protected:
    static StatementOutcome rows() {
        return StatementOutcome{ResultSet({"ID"}, {{qlonglong(7)}}), {}};
    }
};

// The version a LOGIN7 asks for is acknowledged in the form its client reads, and every answer
// after it is laid out for that version; a version below 7.0 is refused.
TEST_F(LimsServerLoginTest, LoginIsAnsweredInTheVersionAskedForOrRefused) {
    InProcessLimsServer server(
        StatementOutcome{ResultSet(), {DbError{208, "Invalid object name 'x'."}}});
    ASSERT_TRUE(server.running());
    struct Case {
        quint32 asked;
        std::optional<quint32> acknowledged;
    };
    const Case cases[] = {
        {0x70000000, 0x07000000},   {0x71000000, 0x07010000},   {0x71000001, 0x71000001},
        {0x72090002, 0x72090002},   {0x730A0003, 0x730A0003},   {0x730B0003, 0x730B0003},
        {0x74000004, 0x74000004},   {0x75000000, 0x74000004},   {0x7FFFFFFF, 0x74000004},
        {0x60000000, std::nullopt}, {0x08000000, std::nullopt}, {0x00000000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(c.asked, 16).toStdString());
        TdsTestClient client;
        ASSERT_TRUE(client.connect(server.port()));
        const auto login =
            client.logIn(InProcessLimsServer::kUser, InProcessLimsServer::kPassword, c.asked);
        ASSERT_TRUE(login.has_value());
        EXPECT_TRUE(login->done);
        if (!c.acknowledged) {
            EXPECT_FALSE(login->loginAck.has_value());
            EXPECT_EQ(login->errors, QList<qint32>{50000});
            EXPECT_TRUE(client.closedWithin(10000));
            continue;
        }
        ASSERT_TRUE(login->loginAck.has_value());
        EXPECT_EQ(*login->loginAck, *c.acknowledged);
        const auto answer = client.batch("select x");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->errors, QList<qint32>{208});
        EXPECT_TRUE(answer->done);
    }
    EXPECT_EQ(server.count("refused: protocol version"), 3);
}

// Sockets that never log in have a budget of their own (64 per address, the oldest making way
// for a newer one): they take no bench's place, and a bench beyond the cap is still told why.
TEST(LimsServerBudget, IdleSocketsTakeNoBenchsPlace) {
    ServerOptions options = InProcessLimsServer::options(StatementOutcome{});
    options.maxConnections = 2;
    {
        InProcessLimsServer server(options);
        ASSERT_TRUE(server.running());
        std::vector<std::unique_ptr<TdsTestClient>> idle;
        for (int i = 0; i < 70; ++i) {
            idle.push_back(std::make_unique<TdsTestClient>());
            ASSERT_TRUE(idle.back()->connect(server.port()));
        }
        // The oldest six made way for newer ones (however long the server takes to accept them
        // all), the others stay.
        std::vector<bool> closed;
        for (std::size_t i = 0; i < idle.size(); ++i)
            closed.push_back(idle[i]->closedWithin(i < 6 ? 10000 : 20));
        std::vector<bool> expected(6, true);
        expected.resize(70, false);
        EXPECT_EQ(closed, expected);
        EXPECT_GE(server.count("closed for a newer one: 64 connections of its address"), 1);
    }
    // Six idle sockets and a cap of two benches: both benches log in, the third is told why.
    InProcessLimsServer server(options);
    ASSERT_TRUE(server.running());
    std::vector<std::unique_ptr<TdsTestClient>> idle;
    for (int i = 0; i < 6; ++i) {
        idle.push_back(std::make_unique<TdsTestClient>());
        ASSERT_TRUE(idle.back()->connect(server.port()));
    }
    TdsTestClient first, second, third;
    for (TdsTestClient* c : {&first, &second}) {
        ASSERT_TRUE(c->connect(server.port()));
        const auto login = c->logIn(InProcessLimsServer::kUser, InProcessLimsServer::kPassword);
        ASSERT_TRUE(login.has_value());
        EXPECT_TRUE(login->loginAck.has_value());
    }
    ASSERT_TRUE(third.connect(server.port()));
    const auto refused = third.logIn(InProcessLimsServer::kUser, InProcessLimsServer::kPassword);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->errors, QList<qint32>{17809});
}

// Beyond the cap a connection is told why, by a raw client and through the driver, and closed;
// when a place is free again the next one is served.
TEST_F(LimsServerLoginTest, ConnectionsBeyondTheCapAreRefusedWithAMessage) {
    if (OdbcTestSetup::freeTdsDriverPath().isEmpty())
        GTEST_SKIP() << "FreeTDS's ODBC driver (Debian package tdsodbc) is not installed";
    ASSERT_TRUE(OdbcTestSetup::instance().ready());
    ServerOptions options = InProcessLimsServer::options(rows());
    options.maxConnections = 2;
    InProcessLimsServer server(options);
    ASSERT_TRUE(server.running());
    TdsTestClient first, second, third;
    for (TdsTestClient* c : {&first, &second}) {
        ASSERT_TRUE(c->connect(server.port()));
        const auto login = c->logIn(InProcessLimsServer::kUser, InProcessLimsServer::kPassword);
        ASSERT_TRUE(login.has_value());
        ASSERT_TRUE(login->loginAck.has_value());
    }
    ASSERT_TRUE(third.connect(server.port()));
    const auto refused = third.logIn(InProcessLimsServer::kUser, InProcessLimsServer::kPassword);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->loginAck.has_value());
    EXPECT_EQ(refused->errors, QList<qint32>{17809});
    EXPECT_TRUE(third.closedWithin(10000));

    OdbcConnector odbc;
    const StatementOutcome outcome = odbc.execute(server.request(), "select x");
    EXPECT_FALSE(outcome.rows.hasColumns());
    ASSERT_FALSE(outcome.errors.isEmpty());
    EXPECT_EQ(outcome.errors.first().number, 17809);
    EXPECT_TRUE(outcome.errors.first().description.contains("most connections (2)"))
        << outcome.errors.first().description.toStdString();
    EXPECT_EQ(server.count("refused: 2 connections already"), 2);

    first.close();
    QElapsedTimer waited;
    waited.start();
    StatementOutcome later;
    do {
        later = odbc.execute(server.request(), "select x");
    } while (!later.rows.hasColumns() && waited.elapsed() < 10000);
    EXPECT_EQ(later.rows.rowCount(), 1);
}

// A flood of wrong passwords from many connections at once, with a stretched hash that costs the
// processor real time. A bench gets in during the flood, from the flood's own address: at once
// when it logged in before (its password is remembered), after its turn to be checked on a server
// that has never seen it (freshly started). The flood is slowed: past the limit of wrong
// passwords each is answered late, which bounds the checks it costs.
class WrongPasswordFlood : public LimsServerLoginTest,
                           public ::testing::WithParamInterface<bool> {};

TEST_P(WrongPasswordFlood, DoesNotKeepTheRightOneOut) {
    if (OdbcTestSetup::freeTdsDriverPath().isEmpty())
        GTEST_SKIP() << "FreeTDS's ODBC driver (Debian package tdsodbc) is not installed";
    ASSERT_TRUE(OdbcTestSetup::instance().ready());
    const bool loggedInBefore = GetParam();
    ServerOptions options = InProcessLimsServer::options(rows(), 20000);
    options.loginLimits.failureLimit = 3;
    options.loginLimits.penaltyMs = 500;
    InProcessLimsServer server(options);
    ASSERT_TRUE(server.running());
    ConnectionRequest request = server.request();
    request.connectionTimeoutSeconds = 5;
    if (loggedInBefore) {
        // The first login pays for one stretched check, however slow the machine.
        ConnectionRequest first = server.request();
        first.connectionTimeoutSeconds = 120;
        OdbcConnector before;
        ASSERT_EQ(before.execute(first, "select x").rows.rowCount(), 1);
    } else {
        // Its turn comes after the checks queued before it (slow under the sanitizers).
        request.connectionTimeoutSeconds = 120;
    }

    std::atomic<bool> stop{false};
    // A wrong password is refused, or its connection waits its turn for a check and is closed at
    // the login time-out (on a slow machine); it is never let in, nor answered anything else.
    std::atomic<int> refused{0}, unanswered{0}, other{0};
    std::vector<std::thread> flood;
    constexpr int kFlooders = 32;
    QElapsedTimer flooding;
    flooding.start();
    for (int i = 0; i < kFlooders; ++i) {
        flood.emplace_back([&] {
            while (!stop) {
                TdsTestClient c;
                const auto answer = c.connect(server.port())
                                        ? c.logIn(InProcessLimsServer::kUser, "not-the-password")
                                        : std::nullopt;
                (!answer ? unanswered : answer->errors == QList<qint32>{18456} ? refused : other)++;
                QThread::msleep(20);
            }
        });
    }
    while (refused + unanswered < 64 && other == 0)
        QThread::msleep(10);

    OdbcConnector another; // a connection of its own: a new login
    const StatementOutcome during = another.execute(request, "select x");
    stop = true;
    for (std::thread& t : flood)
        t.join();
    const qint64 flooded = flooding.elapsed();
    for (const DbError& e : during.errors)
        ADD_FAILURE() << e.number << " " << e.description.toStdString();
    EXPECT_EQ(during.rows.rowCount(), 1);
    EXPECT_EQ(other, 0);
    EXPECT_GE(server.count("too many wrong passwords from 127.0.0.1"), 1);
    // Past the limit, each flooder is checked at most once per penalty (and once more at the end).
    const qint64 bound = (loggedInBefore ? 1 : 0) + 1 + options.loginLimits.failureLimit +
                         kFlooders * (flooded / options.loginLimits.penaltyMs + 1);
    EXPECT_LE(server.server().passwordChecks(), bound);
}

INSTANTIATE_TEST_SUITE_P(LimsServerLoginTest, WrongPasswordFlood, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "LoggedInBefore" : "FreshServer");
                         });

} // namespace
