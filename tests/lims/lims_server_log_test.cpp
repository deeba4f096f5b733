// What a hostile client can put into the LIMS server's log and the embedded LIMS's journal:
// every text it supplies is written whole, escaped, on its own line.
#include "lims/InProcessLimsServer.h"
#include "lims/LimsTestLab.h"
#include "lims/TdsTestClient.h"

#include <gtest/gtest.h>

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
