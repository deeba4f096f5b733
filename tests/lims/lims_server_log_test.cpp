// What a hostile client can put into the LIMS server's log and the embedded LIMS's journal:
// every text it supplies is written whole, escaped, on its own line.
#include "lims/InProcessLimsServer.h"
#include "lims/LimsTestLab.h"
#include "lims/TdsTestClient.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// A character that would cut a line read as a C string, end it, or redraw a terminal.
bool hasRawControl(const QString& line) {
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// Found by hand: a NUL in a LOGIN7 user name cut the refusal short, so that it read as a
// successful login with the next entry glued onto it.
TEST(LimsServerLog, AClientsTextCannotCutOrForgeALine) {
    InProcessLimsServer server(StatementOutcome{});
    ASSERT_TRUE(server.running());
    const QString forged = QStringLiteral("trainer' from host 'bench1', program 'x', database "
                                          "'lab'") +
                           QChar(u'\0') + QStringLiteral("\x1b[2J") + QChar(0x2028) +
                           QStringLiteral("x\ny");
    {
        TdsTestClient client;
        ASSERT_TRUE(client.connect(server.port()));
        const auto answer = client.logIn(forged, QStringLiteral("wrong"));
        ASSERT_TRUE(answer.has_value());
        EXPECT_FALSE(answer->loginAck.has_value());
    }
    {
        TdsTestClient client;
        ASSERT_TRUE(client.connect(server.port()));
        const auto answer = client.logIn(QLatin1String(InProcessLimsServer::kUser),
                                         QLatin1String(InProcessLimsServer::kPassword));
        ASSERT_TRUE(answer.has_value());
        ASSERT_TRUE(answer->loginAck.has_value());
        ASSERT_TRUE(client
                        .batch(QStringLiteral("/*") + QChar(u'\0') +
                               QStringLiteral("*/ update lab.dbo.lab_tracking set status = "
                                              "'DELETED'\u2028where 1 = 1"))
                        .has_value());
    }
    // Only the second client logged in; the first one's name is shown whole, escaped.
    EXPECT_EQ(server.count("login of 'trainer' from host"), 1);
    EXPECT_EQ(server.count("refused: wrong user or password"), 1);
    EXPECT_EQ(server.count("login of 'trainer'' from host ''bench1'', program ''x'', database "
                           "''lab''\\x00\\x1b[2J\\u2028x\\ny' refused: wrong user or password"),
              1);
    EXPECT_EQ(server.count("statement: /*\\x00*/ update lab.dbo.lab_tracking set status = "
                           "'DELETED'\\u2028where 1 = 1"),
              1);
    for (const QString& line : server.lines()) {
        ASSERT_TRUE(line.endsWith('\n')) << line.toStdString();
        EXPECT_FALSE(hasRawControl(line.chopped(1))) << line.toStdString();
    }
}

// A client's long texts are cut in the log: a name of 32,000 characters before login, a long
// statement after it.
TEST(LimsServerLog, AClientsLongTextsAreCutInTheLog) {
    InProcessLimsServer server(StatementOutcome{});
    ASSERT_TRUE(server.running());
    {
        TdsTestClient client;
        ASSERT_TRUE(client.connect(server.port()));
        const auto answer = client.logIn(QString(32000, QLatin1Char('u')), QStringLiteral("x"));
        ASSERT_TRUE(answer.has_value());
    }
    {
        TdsTestClient client;
        ASSERT_TRUE(client.connect(server.port()));
        const auto answer = client.logIn(QLatin1String(InProcessLimsServer::kUser),
                                         QLatin1String(InProcessLimsServer::kPassword));
        ASSERT_TRUE(answer && answer->loginAck);
        ASSERT_TRUE(client
                        .batch(QStringLiteral("select '") + QString(100000, QLatin1Char('s')) +
                               QStringLiteral("'"))
                        .has_value());
    }
    EXPECT_EQ(server.count("… (32000 characters)"), 1);
    EXPECT_EQ(server.count("… (100009 characters)"), 1);
    for (const QString& line : server.lines())
        EXPECT_LT(line.size(), 4200) << line.left(200).toStdString();
}

// A client that never reads its answer is ended after the send time-out, its answer freed.
TEST(LimsServerLog, AClientThatDoesNotReadItsAnswerIsEnded) {
    QVector<ResultSet::Row> rows;
    for (int i = 0; i < 100000; ++i)
        rows.append({QString(100, QLatin1Char('r'))});
    ServerOptions options =
        InProcessLimsServer::options(StatementOutcome{ResultSet({"R"}, rows), {}});
    options.sendTimeoutMs = 300;
    InProcessLimsServer server(options);
    ASSERT_TRUE(server.running());
    TdsTestClient client;
    ASSERT_TRUE(client.connect(server.port()));
    const auto login = client.logIn(QLatin1String(InProcessLimsServer::kUser),
                                    QLatin1String(InProcessLimsServer::kPassword));
    ASSERT_TRUE(login && login->loginAck);
    QByteArray payload(22, '\0');
    payload[0] = 22;
    payload[4] = 18;
    payload[8] = 2;
    payload[18] = 1;
    const QString sql = QStringLiteral("select r from t");
    payload.append(reinterpret_cast<const char*>(sql.utf16()), sql.size() * 2);
    ASSERT_TRUE(client.sendMessage(tds::kSqlBatch, payload));
    // Never read: the server gives up on it.
    for (int waited = 0; waited < 200 && server.count("did not read its answer") == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.count("closed: the client did not read its answer within 300 ms"), 1);
}

// Found by hand: "/*\0*/ update ..." ran and was journaled as "/*". A statement holding a NUL is
// refused; every other is journaled whole, its control characters escaped.
TEST(EmbeddedLimsJournal, AStatementIsJournaledWholeAndEscaped) {
    const struct {
        QString sql;
        bool runs;
        const char* journaled;
    } cases[] = {
        {QStringLiteral("/*") + QChar(u'\0') +
             QStringLiteral("*/ update lab.dbo.lab_tracking set status = 'DELETED' where "
                            "tracking_id <= 3"),
         false,
         "/*\\x00*/ update lab.dbo.lab_tracking set status = 'DELETED' where tracking_id <= 3"},
        {QStringLiteral("select tracking_id from lab.dbo.lab_tracking where comments = "
                        "'a\x1b[2Jb") +
             QChar(0x2028) + QStringLiteral("c\\' or tracking_id = 1"),
         true,
         "select tracking_id from lab.dbo.lab_tracking where comments = 'a\\x1b[2Jb\\u2028c\\\\' "
         "or tracking_id = 1"},
        {QStringLiteral("select tracking_id\r\nfrom lab.dbo.lab_tracking\twhere tracking_id = 1"),
         true, "select tracking_id\\r\\nfrom lab.dbo.lab_tracking\\twhere tracking_id = 1"},
    };
    for (const auto& c : cases) {
        LimsTestLab lab;
        const QString everyRow =
            QStringLiteral("SELECT group_concat(status, ',') FROM lab_tracking");
        const QString before = lab.scalar(everyRow).toString();
        const StatementOutcome outcome = lab.run(c.sql);
        EXPECT_EQ(outcome.errors.isEmpty(), c.runs) << c.journaled;
        EXPECT_EQ(lab.scalar(everyRow).toString(), before) << c.journaled;
        ResultSet journal = lab.lims->journal(1).rows;
        ASSERT_EQ(journal.rowCount(), 1);
        EXPECT_EQ(journal.text("STATEMENT").toStdString(), c.journaled);
        EXPECT_EQ(journal.isNull("ERROR"), c.runs) << c.journaled;
    }
}

} // namespace

namespace {

// Found by hand: the journal kept its newest 100,000 entries, so a flood of refused statements
// erased what came before it. Now nothing is trimmed, and a connection that keeps sending refused
// statements is cut off.
TEST(EmbeddedLimsJournal, AFloodOfRefusedStatementsErasesNothingAndIsCutOff) {
    LimsTestLab lab;
    ASSERT_TRUE(lab.run("update lab.dbo.lab_tracking set comments = 'tampered' where "
                        "tracking_id = 1")
                    .errors.isEmpty());
    // A long history before the flood.
    lab.lims->db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                        "i < 100000) INSERT INTO journal(at, statement, error) SELECT "
                        "'2026-03-01 08:00:00', 'select 1', NULL FROM n");
    const qlonglong before = lab.scalar("SELECT COUNT(*) FROM journal").toLongLong();
    const int limit = EmbeddedLims::Options{}.maxRefusedStatements;
    for (int i = 1; i <= limit; ++i) {
        const StatementOutcome outcome = lab.run(QStringLiteral("selec %1").arg(i));
        ASSERT_FALSE(outcome.errors.isEmpty());
        EXPECT_EQ(outcome.errors.last().number == LimsErrors::kTooManyRefused, i == limit) << i;
    }
    const StatementOutcome after = lab.run("select * from sop.dbo.documents");
    ASSERT_EQ(after.errors.size(), 1);
    EXPECT_EQ(after.errors.first().number, LimsErrors::kTooManyRefused);
    lab.lims.reset(); // the connection closes, its last entries written

    EmbeddedLims next(lab.path);
    EXPECT_TRUE(next.execute("select * from sop.dbo.documents").errors.isEmpty());
    SqliteDb db;
    db.open(lab.path, false);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM journal WHERE statement LIKE '%tampered%'").toInt(),
              1);
    // Every refused statement is journaled, the one that cut the connection off says so, and the
    // statement sent after it never ran.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM journal").toLongLong(), before + limit);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM journal WHERE error LIKE '%Error[50001]%'").toInt(),
              1);
}

// The same flood over the wire, whatever refuses the statement (the LIMS, the server's session
// settings, a request that is no SQL batch): the server answers the last one with the cut-off
// and closes the connection, and each refused statement is journaled.
TEST(LimsServerLog, AFloodOfRefusedStatementsClosesTheConnection) {
    struct Kind {
        const char* name;
        std::function<std::optional<TdsTestClient::Answer>(TdsTestClient&)> send;
    };
    const Kind kinds[] = {
        {"refused by the LIMS",
         [](TdsTestClient& c) {
             return c.batch("selec 1");
         }},
        {"an unknown setting",
         [](TdsTestClient& c) {
             return c.batch("SET FOO ON");
         }},
        {"a setting before a change",
         [](TdsTestClient& c) {
             return c.batch("SET IMPLICIT_TRANSACTIONS ON; update lab.dbo.lab_tracking set "
                            "comments = 'x' where tracking_id = 1");
         }},
        {"a remote procedure call",
         [](TdsTestClient& c) -> std::optional<TdsTestClient::Answer> {
             if (!c.sendMessage(tds::kRpc, QByteArray(32, '\x01')))
                 return std::nullopt;
             const std::optional<QByteArray> answer = c.readMessage();
             if (!answer)
                 return std::nullopt;
             return TdsTestClient::parse(*answer, false);
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        LimsTestLab lab;
        const QString path = lab.path;
        lab.lims.reset();
        ServerOptions options = InProcessLimsServer::options(StatementOutcome{});
        options.answer = nullptr;
        options.database = path;
        auto server = std::make_unique<InProcessLimsServer>(options);
        ASSERT_TRUE(server->running());
        TdsTestClient client;
        ASSERT_TRUE(client.connect(server->port()));
        const auto login = client.logIn(QLatin1String(InProcessLimsServer::kUser),
                                        QLatin1String(InProcessLimsServer::kPassword));
        ASSERT_TRUE(login && login->loginAck);
        const int limit = EmbeddedLims::Options{}.maxRefusedStatements;
        for (int i = 1; i < limit; ++i) {
            const auto answer = kind.send(client);
            ASSERT_TRUE(answer.has_value()) << i;
            ASSERT_FALSE(answer->errors.isEmpty()) << i;
            ASSERT_FALSE(answer->errors.contains(LimsErrors::kTooManyRefused)) << i;
        }
        const auto last = kind.send(client);
        ASSERT_TRUE(last.has_value());
        EXPECT_TRUE(last->errors.contains(LimsErrors::kTooManyRefused));
        EXPECT_TRUE(client.closedWithin(5000));
        EXPECT_EQ(server->count("closed: too many refused statements"), 1);
        server.reset(); // the session's last journal entries written
        SqliteDb db;
        db.open(path, false);
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM journal WHERE error IS NOT NULL").toInt(), limit);
    }
}

} // namespace
