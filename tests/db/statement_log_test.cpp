// The statement log of lims.statement_log: one line per statement, secrets masked.
#include "db/Database.h"
#include "db/StatementLog.h"
#include "lims/LimsProcedures.h"
#include "lims/TsqlParser.h"
#include "settings/InstallConfig.h"
#include "support/TestContext.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

struct StatementLogTest : ::testing::Test {
    StatementLogTest() {
        path = dir.filePath("statements.log");
        t.ctx.setConnector(withStatementLog(t.lims, path, limsprocs::maskSecrets));
    }
    QTemporaryDir dir;
    QString path;
    TestContext t;
};

TEST_F(StatementLogTest, OneLinePerStatementWithOutcomeAndMaskedPassword) {
    t.lims->pushRows({"EMP_NUM"}, {{101}, {102}});
    t.lims->push(StatementOutcome{ResultSet(),
                                  {DbError{208, "Invalid object name 'x'."},
                                   DbError{0, "just a note"}, DbError{50001, "second"}}});
    t.lims->push(StatementOutcome{});
    t.ctx.db().Get_Recordset("exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = "
                             "'s3cret-pw', @labcode = 'QTAMIS'");
    t.ctx.db().Get_Recordset("select * from x\r\nwhere a = 1", false);
    t.ctx.db().Exec_Command("update lab.dbo.testgroup_kf set weight = '1'");

    const QStringList lines = linesOf(path);
    ASSERT_EQ(lines.size(), 3) << lines.join("\n").toStdString();
    struct Expected {
        QString outcome;
        QString statement;
    };
    const Expected expected[] = {
        {"rows 2", "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = '****', "
                   "@labcode = 'QTAMIS'"},
        {"errors 208,50001", "select * from x\\r\\nwhere a = 1"},
        {"no rows", "update lab.dbo.testgroup_kf set weight = '1'"},
    };
    for (int i = 0; i < 3; ++i) {
        const QStringList fields = lines[i].split('\t');
        ASSERT_EQ(fields.size(), 4) << lines[i].toStdString();
        EXPECT_TRUE(QDateTime::fromString(fields[0], Qt::ISODateWithMs).isValid()) << i;
        EXPECT_TRUE(fields[1].endsWith(" ms")) << fields[1].toStdString();
        bool ok = false;
        EXPECT_GE(fields[1].chopped(3).toDouble(&ok), 0.0);
        EXPECT_TRUE(ok) << fields[1].toStdString();
        EXPECT_EQ(fields[2], expected[i].outcome);
        EXPECT_EQ(fields[3], expected[i].statement);
    }
    EXPECT_FALSE(QString(lines.join("\n")).contains("s3cret-pw"));
    // What the LIMS got is unchanged by the log.
    EXPECT_TRUE(t.lims->statements.first().contains("'s3cret-pw'"));
}

// A failed statement's line tells whether it reached the LIMS.
// Whatever a statement holds, it is one line of the log, and no character in it can cut,
// forge or disguise a line (escaped as the LIMS's journal is).
TEST_F(StatementLogTest, HostileCharactersAreEscaped) {
    const QStringList hostile{QStringLiteral("select 'a") + QChar(0) + QStringLiteral("b'"),
                              "select 'a\vb'",
                              "select 'a\fb'",
                              "select '\x1b[2J\x1b[1;1Hforged'",
                              QStringLiteral("select 'a") + QChar(0x85) + QStringLiteral("b'"),
                              QStringLiteral("select 'a") + QChar(0x2028) + QStringLiteral("b'"),
                              QStringLiteral("select 'a") + QChar(0x202E) + QStringLiteral("b'")};
    for (const QString& sql : hostile)
        t.ctx.db().Get_Recordset(sql, false);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), hostile.size()) << text.toStdString();
    for (const QString& line : lines) {
        for (const QChar c : line) {
            const char16_t u = c.unicode();
            EXPECT_FALSE((u < 0x20 && u != '\t') || (u >= 0x7f && u <= 0x9f) || u == 0x2028 ||
                         u == 0x2029 || u == 0x202E)
                << "U+" << std::hex << int(u) << " in " << line.toStdString();
        }
    }
    EXPECT_TRUE(lines[0].endsWith("select 'a\\x00b'")) << lines[0].toStdString();
}

TEST(StatementLogLine, SaysWhetherAFailedStatementMayHaveRun) {
    const struct {
        StatementRun run;
        const char* outcome;
    } cases[] = {{StatementRun::Answered, "errors 50001"},
                 {StatementRun::Unknown, "errors 50001 (may have run)"},
                 {StatementRun::NotSent, "errors 50001 (not sent)"}};
    for (const auto& c : cases) {
        const StatementOutcome outcome{ResultSet(), {DbError{50001, "broken"}}, c.run};
        EXPECT_EQ(StatementLogConnector::line(QDateTime::currentDateTime(), 1500, outcome, "exec x")
                      .section('\t', 2, 2),
                  c.outcome);
    }
}

TEST_F(StatementLogTest, OffByDefaultAndAnUnwritableFileCostsOnlyTheLine) {
    auto scripted = std::make_shared<ScriptedConnector>();
    const InstallConfig config = InstallConfig::fromText("lims.connection = DSN=X\n");
    EXPECT_EQ(
        withStatementLog(scripted, config.value("lims.statement_log"), limsprocs::maskSecrets),
        scripted);
    EXPECT_EQ(withStatementLog(scripted, "  ", limsprocs::maskSecrets), scripted);

    t.ctx.setConnector(
        withStatementLog(t.lims, dir.filePath("no/such/folder/x.log"), limsprocs::maskSecrets));
    t.lims->pushRows({"ISO"}, {{"15/13/10"}});
    EXPECT_EQ(t.ctx.db().Get_Recordset("exec labrack.dbo.get_pc_history 'QTAMIS', '1'").text("ISO"),
              "15/13/10");
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

} // namespace

namespace {

// Rotated (moved away, as logrotate does) or deleted, the log is started afresh at its path:
// the line after the move goes to a new file, none to the moved one.
TEST_F(StatementLogTest, AMovedOrDeletedLogIsStartedAfreshAtItsPath) {
    for (int i = 0; i < 3; ++i)
        t.lims->push(StatementOutcome{});
    t.ctx.db().Exec_Command("update a set b = 1");
    const QString rotated = path + ".1";
    ASSERT_TRUE(QFile::rename(path, rotated));
    t.ctx.db().Exec_Command("update a set b = 2");
    ASSERT_TRUE(QFile::remove(path));
    t.ctx.db().Exec_Command("update a set b = 3");

    const QStringList old = linesOf(rotated);
    ASSERT_EQ(old.size(), 1);
    EXPECT_TRUE(old[0].endsWith("update a set b = 1"));
    const QStringList now = linesOf(path);
    ASSERT_EQ(now.size(), 1) << now.join("\n").toStdString();
    EXPECT_TRUE(now[0].endsWith("update a set b = 3"));
}

} // namespace
