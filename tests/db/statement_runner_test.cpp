/*
 * Checks how the database layer runs statements against a scripted LIMS double, and checks the
 * SqlText helpers. Each test queues outcomes on t.lims in the order the runs will take them. It
 * then calls Get_Recordset, Exec_Command or runStatement and reads the runs in t.lims->statements,
 * the connections made and the alerts recorded by t.dialogs. Together the tests pin down the retry
 * rule: a time-out is run again, up to five runs per statement, unless the run may have happened,
 * and any other error ends the statement.
 */
#include "db/Database.h"
#include "db/SqlText.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

// One column named "A"; a lookup of "a" finds it below, so column names match regardless of case.
const QStringList kCols{"A"};

TEST(StatementRunner, TimeoutFourTimesThenAnswersReturnsFifthRun) {
    TestContext t;
    // Four time-outs and one answer: the same statement is sent five times, the fifth run's rows
    // come back, and each time-out raises its own alert.
    for (int i = 0; i < 4; ++i)
        t.lims->pushTimeout();
    t.lims->pushRows(kCols, {{1}});
    ResultSet rs = t.ctx.db().Get_Recordset("select 1", true);
    EXPECT_EQ(t.lims->statements.size(), 5);
    ASSERT_FALSE(rs.atEnd());
    EXPECT_EQ(rs.value("a").toInt(), 1);
    ASSERT_EQ(t.dialogs->alerts.size(), 4);
    EXPECT_EQ(t.dialogs->alerts.first(),
              "Error[-2147217871]\r\n\r\nQuery timeout expired\r\n\r\n\r\n");
}

TEST(StatementRunner, TimeoutFiveTimesStopsWithEmptyResult) {
    TestContext t;
    // Five time-outs use up every run: no sixth is sent, and the result has neither rows nor
    // columns.
    for (int i = 0; i < 5; ++i)
        t.lims->pushTimeout();
    ResultSet rs = t.ctx.db().Get_Recordset("select 1", true);
    EXPECT_EQ(t.lims->statements.size(), 5);
    EXPECT_TRUE(rs.atEnd());
    EXPECT_FALSE(rs.hasColumns());
    EXPECT_EQ(t.dialogs->alerts.size(), 5);

    // The attempt counter starts afresh for the next statement.
    t.lims->statements.clear();
    t.lims->pushTimeout();
    t.lims->pushRows(kCols, {{2}});
    EXPECT_FALSE(t.ctx.db().Get_Recordset("select 2").atEnd());
    // One time-out and an answer make two runs, so the earlier five did not carry over.
    EXPECT_EQ(t.lims->statements.size(), 2);
}

TEST(StatementRunner, ExecCommandRetriesAndReportsOutcome) {
    TestContext t;
    t.lims->pushTimeout();
    // An outcome with no errors and no rows counts as success for Exec_Command.
    t.lims->push(StatementOutcome{});
    EXPECT_TRUE(t.ctx.db().Exec_Command("update x", true));
    EXPECT_EQ(t.lims->statements.size(), 2);

    t.lims->pushError(208, "Invalid object name 'x'.");
    EXPECT_FALSE(t.ctx.db().Exec_Command("update x", true));
    EXPECT_EQ(t.lims->statements.size(), 3); // errors other than time-outs are not retried
}

// A time-out of a statement that may have run (a write the driver stopped) is never sent again;
// one that did not run (the embedded LIMS rolls it back) is.
TEST(StatementRunner, TimeoutThatMayHaveRunIsNotRetried) {
    TestContext t;
    StatementOutcome mayHaveRun;
    mayHaveRun.errors.append(DbError{kQueryTimeoutError, "Query timeout expired"});
    // Marked as possibly run, the time-out is reported once but not retried, and outcomeUnknown()
    // tells the caller so.
    mayHaveRun.run = StatementRun::Unknown;
    t.lims->push(mayHaveRun);
    const StatementOutcome outcome = t.ctx.db().runStatement("exec lab.dbo.import_PC002", true);
    EXPECT_TRUE(outcome.outcomeUnknown());
    EXPECT_EQ(t.lims->statements.size(), 1);
    EXPECT_EQ(t.dialogs->alerts.size(), 1);
    // The next statement starts with a fresh attempt count.
    t.lims->pushTimeout();
    t.lims->pushRows(kCols, {{1}});
    EXPECT_EQ(t.ctx.db().runStatement("exec lab.dbo.import_PC002", true).rows.value("A"), 1);
    EXPECT_EQ(t.lims->statements.size(), 3);
}

TEST(StatementRunner, TwoErrorsGiveOneAlertInListOrder) {
    TestContext t;
    StatementOutcome outcome;
    // The code 0 entry is informational and is left out; the other two share a single alert in
    // list order.
    outcome.errors = {DbError{2812, "Could not find stored procedure 'x'."},
                      DbError{0, "Changed database context to 'lab'."},
                      DbError{-2147467259, "General error"}};
    t.lims->push(outcome);
    EXPECT_TRUE(t.ctx.db().Get_Recordset("exec x").atEnd());
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_EQ(t.dialogs->alerts.first(),
              "Error[2812]\r\n\r\nCould not find stored procedure 'x'.\r\n\r\n\r\n"
              "Error[-2147467259]\r\n\r\nGeneral error\r\n\r\n\r\n");
}

TEST(StatementRunner, OnlyInformationalEntriesAreNoError) {
    TestContext t;
    StatementOutcome outcome = rowsOutcome(kCols, {{7}});
    outcome.errors = {DbError{0, "Changed database context to 'lab'."}};
    t.lims->push(outcome);
    ResultSet rs = t.ctx.db().Get_Recordset("select 7");
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
    EXPECT_EQ(rs.value("A").toInt(), 7);
}

TEST(StatementRunner, RefusedConnectionIsReportedLikeAStatementError) {
    TestContext t;
    // A failed connection comes back as an error outcome and is shown with its message.
    t.lims->pushError(-2147467259, "[unixODBC][Driver Manager]Data source name not found");
    EXPECT_FALSE(t.ctx.db().Exec_Command("exec x"));
    EXPECT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(t.dialogs->alerts.first().contains("Data source name not found"));
}

TEST(StatementRunner, EmptyConnectionStringFallsBackToEmbeddedLims) {
    TestContext t;
    // With no connection string the embedded LIMS is used and its string is kept as the context's
    // LIMS connection; time-outs default to 20 seconds per command and 15 to connect.
    t.ctx.setConnectionString(QString());
    t.ctx.db().Get_Recordset("select 1");
    ASSERT_EQ(t.lims->connections.size(), 1);
    EXPECT_TRUE(t.lims->connections.first().connectionString.startsWith(kEmbeddedLimsPrefix));
    EXPECT_EQ(t.ctx.limsConnection(), t.lims->connections.first().connectionString);
    EXPECT_EQ(t.lims->connections.first().commandTimeoutSeconds, 20);
    EXPECT_EQ(t.lims->connections.first().connectionTimeoutSeconds, 15);
    // The installation sets both time-outs.
    t.ctx.config().set("lims.login_timeout", "7");
    // The settings apply to the next connection made, hence connections.last().
    t.ctx.config().set("lims.command_timeout", "9");
    t.ctx.db().Get_Recordset("select 1");
    EXPECT_EQ(t.lims->connections.last().connectionTimeoutSeconds, 7);
    EXPECT_EQ(t.lims->connections.last().commandTimeoutSeconds, 9);
}

TEST(StatementRunner, ErrorsAreNotShownWhenNotAsked) {
    TestContext t;
    // With showing off, the error still makes Exec_Command return false, but no alert is raised.
    t.lims->pushError(50000, "boom");
    EXPECT_FALSE(t.ctx.db().Exec_Command("exec x", false));
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

TEST(SqlText, QuotedValueCannotEndItsLiteral) {
    // Each quote is doubled and the whole wrapped in quotes, so O'Brien becomes 'O''Brien' and an
    // empty value ''.
    EXPECT_EQ(SqlQuoted("x' or '1'='1"), "'x'' or ''1''=''1'");
    EXPECT_EQ(SqlQuoted("O'Brien"), "'O''Brien'");
    EXPECT_EQ(SqlQuoted(""), "''");
    // Every quote inside the literal comes in pairs, so the literal ends only at its last quote.
    const QString q = SqlQuoted("a'';--");
    // Between the outer quotes of 'a'''';--' lie four quotes, an even count.
    EXPECT_EQ(q.mid(1, q.size() - 2).count("'") % 2, 0);
}

TEST(SqlText, SqlValueAndNumbers) {
    // A null or blank value gives the fallback text; any other is trimmed, quoted and followed by
    // one space.
    EXPECT_EQ(SQL_Value(QVariant(), "null"), "null");
    EXPECT_EQ(SQL_Value(QString("   "), "null"), "null");
    EXPECT_EQ(SQL_Value(QString("  MODER "), "null"), "'MODER' ");
    EXPECT_EQ(SQL_Value(QString("a'b"), "null"), "'a''b' ");
    // A trimmed integer such as " 1021 " gives "1021"; trailing text, an empty string or a null
    // gives no value.
    EXPECT_EQ(SqlNumber(QString(" 1021 ")).value_or("refused"), "1021");
    EXPECT_EQ(SqlNumber(QString("-3")).value_or("refused"), "-3");
    EXPECT_FALSE(SqlNumber(QString("1021; drop table x")).has_value());
    EXPECT_FALSE(SqlNumber(QString("")).has_value());
    EXPECT_FALSE(SqlNumber(QVariant()).has_value());
    EXPECT_EQ(SqlNumber(QVariant(57)).value_or("refused"), "57");
    // 4446.0 loses its fractional part; 12.5 keeps it.
    EXPECT_EQ(SqlDecimal(4446.0), "4446");
    EXPECT_EQ(SqlDecimal(12.5), "12.5");
}

} // namespace
