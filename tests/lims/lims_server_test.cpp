// The bench's LIMS path through a real SQL Server ODBC driver: FreeTDS's, talking to
// orvane-lims-server on 127.0.0.1, which answers from an embedded LIMS file.
#include "db/Database.h"
#include "db/OdbcConnector.h"
#include "db/OdbcTestSetup.h"
#include "employee/Employee.h"
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "lims/LimsStatementCases.h"
#include "racks/Rack.h"
#include "support/LimsServerProcess.h"
#include "support/TestContext.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Returns false with the reason in *why, which must not be null, when the FreeTDS driver cannot be
// found or the ODBC set-up did not become ready. Callers turn that reason into GTEST_SKIP, so a
// machine without the driver skips these tests instead of failing them. The driver is checked
// first.
bool wireReady(QString* why) {
    if (OdbcTestSetup::freeTdsDriverPath().isEmpty()) {
        *why = QStringLiteral("FreeTDS's ODBC driver (Debian package tdsodbc) is not installed");
        return false;
    }
    if (!OdbcTestSetup::instance().ready()) {
        *why = QStringLiteral("the ODBC test set-up failed");
        return false;
    }
    return true;
}

// A value as text for comparing answers: the wire carries numbers, dates and texts in SQL
// Server's types, the embedded LIMS in SQLite's.
QString comparable(const QVariant& v) {
    // A null prints as "<null>" so that it never compares equal to an empty text.
    if (v.isNull())
        return QStringLiteral("<null>");
    // Date-times are compared in their Qt::ISODate text, so both answers compare as the same text
    // form.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(Qt::ISODate);
    // Seventeen significant digits give back the exact double, so 0.1 prints as
    // 0.10000000000000001 and two answers match only if they hold the same double, not merely the
    // same rounded one.
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 17);
    return v.toString();
}

// Walks the result set from its first row to its end, in order, and turns each row into its
// comparable column values joined with '|'; for example a row holding 3 and a null becomes
// "3|<null>". Comparing these lists checks the row order as well as the values.
QStringList rowsOf(ResultSet rs) {
    QStringList rows;
    for (rs.moveFirst(); !rs.atEnd(); rs.moveNext()) {
        QStringList row;
        for (int c = 0; c < rs.columns().size(); ++c)
            row.append(comparable(rs.value(c)));
        rows.append(row.join(QLatin1Char('|')));
    }
    return rows;
}

// The connector with a short statement time-out, so that five time-outs take seconds, not the
// bench's 20 s each.
class ShortTimeoutConnector : public LimsConnector {
public:
    explicit ShortTimeoutConnector(std::shared_ptr<OdbcConnector> odbc) : odbc(std::move(odbc)) {}
    // Copies the request, lowers only its command time-out to one second and hands it to the
    // shared OdbcConnector. The bench's connection state and counters, such as connectionsOpened,
    // therefore stay on that one connector.
    StatementOutcome execute(const ConnectionRequest& connection, const QString& sql) override {
        ConnectionRequest shorter = connection;
        shorter.commandTimeoutSeconds = 1;
        return odbc->execute(shorter, sql);
    }
    std::shared_ptr<OdbcConnector> odbc;
};

// A bench (program context) whose LIMS is the server, through FreeTDS.
struct WireBench {
    // Points the test context at the bench's own ODBC connector and at the server's connection
    // string, and sets the employee's station. The default station is the one the acquisition
    // statements in these tests name.
    explicit WireBench(const LimsServerProcess& server, const QString& station = "PARTICLE COUNT") {
        t.ctx.setConnector(odbc);
        t.ctx.setConnectionString(server.connectionString());
        t.models.employee().Station = station;
    }
    // Shared, so that a test can read isConnected and connectionsOpened on the same connector the
    // context uses. It is declared before t, so it is built before the context is wired to it.
    std::shared_ptr<OdbcConnector> odbc = std::make_shared<OdbcConnector>();
    TestContext t;
};

class LimsServerTest : public ::testing::Test {
protected:
    // The skip comes before any seeding. The demo LIMS is written into the temporary directory and
    // the server is started on it. On failure, the seeding message or the server's log is printed.
    void SetUp() override {
        QString why;
        if (!wireReady(&why))
            GTEST_SKIP() << why.toStdString();
        database = dir.filePath("lims.sqlite");
        QString message;
        ASSERT_TRUE(seedDemoLims(database, false, &message)) << message.toStdString();
        ASSERT_TRUE(server.start(database)) << server.log().toStdString();
    }
    // Members are destroyed in reverse order, so the server object goes before the directory that
    // holds its database.
    QTemporaryDir dir;
    QString database;
    LimsServerProcess server;
};

// Every statement of the bench's LIMS contract answers over the wire with the rows and column
// names the embedded LIMS gives directly, from two copies of the same laboratory.
class WireStatementTable : public ::testing::TestWithParam<StatementCase> {};

TEST_P(WireStatementTable, SameAnswerAsTheEmbeddedLims) {
    QString why;
    if (!wireReady(&why))
        GTEST_SKIP() << why.toStdString();
    const StatementCase& c = GetParam();
    // Builds two copies of one laboratory. The direct file is seeded and given the cases' set-up,
    // then backed up to the served file. The server reads the copy while the embedded LIMS keeps
    // the original.
    QTemporaryDir dir;
    const QString direct = dir.filePath("direct.sqlite");
    const QString served = dir.filePath("served.sqlite");
    QString message;
    ASSERT_TRUE(seedDemoLims(direct, false, &message)) << message.toStdString();
    EmbeddedLims lab(direct);
    ASSERT_TRUE(lab.execute(kStatementCasesSetup).errors.isEmpty());
    lab.db().backupTo(served);
    LimsServerProcess server;
    ASSERT_TRUE(server.start(served)) << server.log().toStdString();

    // The expected answer must itself carry no errors, so any error seen on the wire belongs to
    // the wire path.
    const StatementOutcome expected = lab.execute(c.sql);
    ASSERT_TRUE(expected.errors.isEmpty());
    OdbcConnector odbc;
    ConnectionRequest request;
    request.connectionString = server.connectionString();
    const StatementOutcome wire = odbc.execute(request, c.sql);
    for (const DbError& e : wire.errors)
        ADD_FAILURE() << e.number << " " << e.description.toStdString();
    // Column names are compared first as whole lists, then the rows as text.
    EXPECT_EQ(wire.rows.columns(), expected.rows.columns());
    EXPECT_EQ(rowsOf(wire.rows), rowsOf(expected.rows));
    ResultSet rs = wire.rows;
    for (const QString& column : c.columns)
        EXPECT_TRUE(rs.hasColumn(column)) << "missing column " << column.toStdString();
    // A case may also name one column and its value on the first row. The ASSERT stops the test
    // before reading a row that is not there.
    if (!c.column.isEmpty()) {
        ASSERT_FALSE(rs.atEnd());
        EXPECT_EQ(rs.value(c.column).toString().toStdString(), c.value.toString().toStdString());
    }
    // stop() must return 0.
    EXPECT_EQ(server.stop(), 0);
}

// Each test is named after its case's name, so a case name must be a valid gtest name: letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Statements, WireStatementTable, ::testing::ValuesIn(limsStatementCases()),
                         [](const ::testing::TestParamInfo<StatementCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LimsServerTest, RefusedLoginsReachTheBenchAsErrorsWithoutThePassword) {
    struct Case {
        const char* name;
        QString password;
        QString faults;
        QString expected;
    };
    // The first case sends a wrong password; the second sends the right one while a fault refuses
    // every login. Each expects its own error number at the start of the alert.
    const Case cases[] = {
        {"wrong password", "not-the-password", "", "Error[18456]\r\n\r\n"},
        {"logins refused", LimsServerProcess::kPassword, "refuse_logins = 1",
         "Error[18451]\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case; the empty text of the first case clears any earlier fault.
        server.setFaults(c.faults);
        WireBench bench(server);
        // Replaces the connection string the bench was built with by one carrying this case's
        // password.
        bench.t.ctx.setConnectionString(server.connectionString(c.password));
        EXPECT_FALSE(bench.t.ctx.db()
                         .Get_Recordset("exec labrack.dbo.get_pc_history 'QTAMIS', "
                                        "'01100601'")
                         .hasColumns());
        ASSERT_EQ(bench.t.dialogs->alerts.size(), 1);
        const QString alert = bench.t.dialogs->alerts.first();
        EXPECT_TRUE(alert.startsWith(c.expected)) << alert.toStdString();
        EXPECT_TRUE(alert.contains("Login failed for user 'trainer'")) << alert.toStdString();
        // The alert may name the user but must never repeat the password that was sent.
        EXPECT_FALSE(alert.contains(c.password));
        EXPECT_FALSE(bench.odbc->isConnected());
    }
    // A refused login means no statement ever reached the server's log.
    EXPECT_EQ(server.count("statement:"), 0);
    EXPECT_FALSE(server.log().contains("not-the-password"));
    EXPECT_FALSE(server.log().contains(LimsServerProcess::kPassword));
}

// Session settings before a statement are accepted and the statement really runs: the rack is
// taken in the LIMS. Settings alone answer success; a setting or a statement the server does not
// understand answers a numbered error, and nothing runs.
TEST_F(LimsServerTest, SessionSettingsBeforeAStatementLetItRun) {
    const QString get = "exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = 101, "
                        "@station = 'PARTICLE COUNT', @action = 'GET'";
    // The PUT twin of the acquisition releases the rack again, so each prefix below starts from a
    // free rack.
    QString put = get;
    put.replace("'GET'", "'PUT'");
    const QString rack = "exec labrack.dbo.outstanding_rackTests @rack_desc = 'PC RACK 03', "
                         "@test_group = 'PrtCount'";
    OdbcConnector odbc;
    ConnectionRequest request;
    request.connectionString = server.connectionString();
    // Opens the same file the server serves, so it sees the server's writes directly.
    EmbeddedLims lims(database);
    const QString prefixes[] = {
        "SET NOCOUNT ON; ",
        "SET NOCOUNT ON\n",
        "set textsize 64512 ",
        "SET ANSI_NULLS ON; SET ANSI_PADDING ON; SET ANSI_WARNINGS ON; SET ANSI_NULL_DFLT_ON ON; "
        "SET CONCAT_NULL_YIELDS_NULL ON; SET QUOTED_IDENTIFIER ON; SET ARITHABORT ON;\r\n",
        "SET TEXTSIZE 2147483647 SET DATEFORMAT ymd SET DATEFIRST 7 SET LANGUAGE us_english SET "
        "LOCK_TIMEOUT 5000 ",
        "SET TRANSACTION ISOLATION LEVEL READ COMMITTED; SET IMPLICIT_TRANSACTIONS OFF; SET "
        "XACT_ABORT ON; ",
    };
    // Each prefix runs the GET over the wire. The rack then shows user 101, the @emp_num sent. The
    // PUT through the embedded LIMS frees the rack, and CURR_USER is null again. The ASSERTs stop
    // the loop rather than test later prefixes against a rack still held.
    for (const QString& prefix : prefixes) {
        SCOPED_TRACE(prefix.toStdString());
        const StatementOutcome got = odbc.execute(request, prefix + get);
        for (const DbError& e : got.errors)
            ADD_FAILURE() << e.number << " " << e.description.toStdString();
        ResultSet answer = got.rows;
        ASSERT_EQ(answer.rowCount(), 1);
        EXPECT_EQ(answer.value("ERROR").toInt(), 0);
        EXPECT_EQ(lims.execute(rack).rows.value("CURR_USER").toInt(), 101);
        ASSERT_EQ(lims.execute(put).rows.value("ERROR").toInt(), 0);
        ASSERT_TRUE(lims.execute(rack).rows.isNull("CURR_USER"));
    }

    // A batch of settings alone answers with no rows, no columns and no error. The server logs
    // that case exactly once.
    const StatementOutcome alone = odbc.execute(request, "SET NOCOUNT ON; SET ANSI_NULLS ON");
    EXPECT_TRUE(alone.errors.isEmpty());
    EXPECT_FALSE(alone.rows.hasColumns());
    EXPECT_EQ(server.count("answered session settings only"), 1);

    // An unknown option answers 195. A trailing SET with no option answers 102. Settings the
    // server will not take answer 50000. A missing procedure after good settings answers 2812.
    const std::pair<QString, qint32> refused[] = {
        {"SET FOO ON; " + get, 195},
        {"SET NOCOUNT ON " + get + " SET", 102},
        {"SET IMPLICIT_TRANSACTIONS ON; " + get, 50000},
        {"SET DATEFIRST 9 " + get, 50000},
        {"SET NOCOUNT ON; exec labrack.dbo.no_such_procedure", 2812},
    };
    for (const auto& [sql, number] : refused) {
        SCOPED_TRACE(sql.toStdString());
        const StatementOutcome outcome = odbc.execute(request, sql);
        EXPECT_FALSE(outcome.rows.hasColumns());
        ASSERT_FALSE(outcome.errors.isEmpty());
        EXPECT_EQ(outcome.errors.first().number, number)
            << outcome.errors.first().description.toStdString();
        // After each refusal the rack is still free, which shows that the statement behind the
        // settings never ran.
        EXPECT_TRUE(lims.execute(rack).rows.isNull("CURR_USER"));
    }
}

TEST_F(LimsServerTest, TwoErrorsOfOneStatementShowInOneAlertInOrder) {
    // The fault text lists two errors, separated by '|', each written as number:text.
    server.setFaults("errors = 50001:The first failure.|50002:The second failure.");
    WireBench bench(server);
    EXPECT_FALSE(bench.t.ctx.db().Exec_Command("exec labrack.dbo.get_pc_history 'QTAMIS', '1'"));
    ASSERT_EQ(bench.t.dialogs->alerts.size(), 1);
    const QString alert = bench.t.dialogs->alerts.first();
    const qsizetype first = alert.indexOf("Error[50001]\r\n\r\n");
    const qsizetype second = alert.indexOf("Error[50002]\r\n\r\n");
    // Both errors share one alert: the first error opens it at index 0, and the second comes after
    // it.
    EXPECT_EQ(first, 0) << alert.toStdString();
    EXPECT_GT(second, first) << alert.toStdString();
    EXPECT_TRUE(alert.contains("The first failure.") && alert.contains("The second failure."));
}

// Injected errors are answered as errors of their numbers, even the server's own cut-off
// number: the connection stays, and a save is answered as refused, never as a link that broke.
TEST_F(LimsServerTest, InjectedErrorsNeverCloseTheConnection) {
    server.setFaults("errors = 50001:Injected.");
    WireBench bench(server);
    // Each of three runs is answered with the injected number and counts as Answered, not as a
    // broken link.
    for (int i = 0; i < 3; ++i) {
        const StatementOutcome outcome =
            bench.t.ctx.db().runStatement("exec labrack.dbo.get_pc_history 'QTAMIS', '1'", false);
        ASSERT_FALSE(outcome.errors.isEmpty()) << i;
        EXPECT_EQ(outcome.errors.first().number, 50001) << i;
        EXPECT_EQ(outcome.run, StatementRun::Answered) << i;
    }
    // Only one connection was ever opened, so no error made the connector reconnect.
    EXPECT_EQ(bench.odbc->connectionsOpened(), 1);
    EXPECT_EQ(server.count("closed: too many refused statements"), 0);
}

// Text beyond ASCII reaches the LIMS as sent, and comes back as the LIMS wrote it.
TEST_F(LimsServerTest, NonAsciiTextCrossesTheWireIntact) {
    WireBench bench(server);
    const QString comment = QString::fromUtf8("Test inserted by technician (Zoë Müller-Øst ✓)");
    const QString redo = "exec Lab.dbo.labtrack_inserttest  @labnumber = '01100646', @labcode = "
                         "'QTAMIS', @testgrp = 'PrtCount', @class = 'REDO', @comments = '" +
                         comment + "',@return_status = 'Y'";
    EXPECT_EQ(bench.t.ctx.db().Get_Recordset(redo).text("STATUS"), "READY");
    // The journal row must hold the statement text exactly as the bench sent it, non-ASCII
    // characters included.
    StatementOutcome journal = EmbeddedLims(database).journal(1);
    ASSERT_EQ(journal.rows.rowCount(), 1);
    EXPECT_EQ(journal.rows.text("STATEMENT").toStdString(), redo.toStdString());

    // The injected error text is non-ASCII too, and must reach the alert unchanged.
    server.setFaults(QString::fromUtf8("errors = 50001:Prüfung für „Zoë“ fehlgeschlagen ✓"));
    EXPECT_FALSE(bench.t.ctx.db().Exec_Command("exec labrack.dbo.get_pc_history 'QTAMIS', '1'"));
    ASSERT_EQ(bench.t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(bench.t.dialogs->alerts.first().contains(
        QString::fromUtf8("Prüfung für „Zoë“ fehlgeschlagen ✓")))
        << bench.t.dialogs->alerts.first().toStdString();
}

// The embedded LIMS's own errors keep their numbers over the wire.
TEST_F(LimsServerTest, LimsErrorKeepsItsNumber) {
    WireBench bench(server);
    EXPECT_FALSE(
        bench.t.ctx.db().Get_Recordset("select * from labrack.dbo.no_such_table").hasColumns());
    // A missing table answers 208 in the alert, and the connection keeps serving: the next
    // statement is answered and no second connection is opened.
    ASSERT_EQ(bench.t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(bench.t.dialogs->alerts.first().startsWith("Error[208]\r\n\r\n"))
        << bench.t.dialogs->alerts.first().toStdString();
    // The connection is still good for the next statement.
    EXPECT_EQ(bench.t.ctx.db()
                  .Get_Recordset("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'")
                  .text("ISO"),
              "15/13/10");
    EXPECT_EQ(bench.odbc->connectionsOpened(), 1);
}

// A read-only LIMS answers with an informational message beside the rows: number 0, no alert.
TEST_F(LimsServerTest, InformationalMessageIsNoError) {
    // The fixture's server is stopped first. A second one is then started on the same database as
    // a read-only SQLite URI.
    ASSERT_EQ(server.stop(), 0);
    LimsServerProcess readOnly;
    ASSERT_TRUE(readOnly.start("file:" + database + "?mode=ro")) << readOnly.log().toStdString();
    OdbcConnector odbc;
    ConnectionRequest request;
    request.connectionString = readOnly.connectionString();
    const StatementOutcome outcome =
        odbc.execute(request, "exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'");
    EXPECT_EQ(outcome.rows.rowCount(), 1);
    ASSERT_FALSE(outcome.errors.isEmpty());
    // Informational messages arrive in errors with number 0 beside the rows, and the bench raises
    // no alert for them.
    for (const DbError& e : outcome.errors)
        EXPECT_EQ(e.number, 0) << e.description.toStdString();
    EXPECT_TRUE(outcome.errors.first().description.contains("read-only"));

    WireBench bench(readOnly);
    EXPECT_EQ(bench.t.ctx.db()
                  .Get_Recordset("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'")
                  .text("ISO"),
              "15/13/10");
    EXPECT_TRUE(bench.t.dialogs->alerts.isEmpty());
}

// A statement the server holds beyond the time-out: the driver cancels it (HYT00), the bench
// sees -2147217871 and runs it five times in all before giving up; the connection survives.
TEST_F(LimsServerTest, DelayBeyondTheTimeOutIsRetriedFiveTimesThenGivenUp) {
    // A delay of 4000 ms against the one-second time-out of ShortTimeoutConnector makes every try
    // time out.
    server.setFaults("delay_ms = 4000");
    WireBench bench(server);
    // Wraps bench.odbc, so the counters read later still belong to the bench's connector.
    auto shortTimeout = std::make_shared<ShortTimeoutConnector>(bench.odbc);
    bench.t.ctx.setConnector(shortTimeout);
    EXPECT_FALSE(bench.t.ctx.db()
                     .Get_Recordset("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'")
                     .hasColumns());
    // One alert for each try, kRetryLimit in all. The server logs each try's statement and its
    // cancellation.
    ASSERT_EQ(bench.t.dialogs->alerts.size(), Database::kRetryLimit);
    for (const QString& alert : bench.t.dialogs->alerts)
        EXPECT_TRUE(alert.startsWith("Error[-2147217871]\r\n\r\n")) << alert.toStdString();
    EXPECT_EQ(server.count("statement: exec labrack.dbo.get_pc_history"), Database::kRetryLimit);
    EXPECT_EQ(server.count("cancelled by the client"), Database::kRetryLimit);

    // With the delay cleared, the same connection answers: connectionsOpened stays 1.
    server.setFaults("");
    EXPECT_EQ(bench.t.ctx.db()
                  .Get_Recordset("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'")
                  .text("ISO"),
              "15/13/10");
    EXPECT_EQ(bench.odbc->connectionsOpened(), 1);
}

// A link that breaks while the answer arrives: a read is sent once more, and when that breaks too
// it fails with a clear error; the connector opens a new connection for the next statement.
TEST_F(LimsServerTest, ConnectionDroppedMidResultFailsClearlyThenReconnectsOnce) {
    WireBench bench(server);
    const QString racks = "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                          "'PrtCount' , @priority = null";
    // Twelve rows arrive before the fault is set. The fault then breaks the link after two rows.
    ASSERT_EQ(bench.t.ctx.db().Get_Recordset(racks).rowCount(), 12);
    server.setFaults("drop_after_rows = 2");
    EXPECT_FALSE(bench.t.ctx.db().Get_Recordset(racks).hasColumns());
    ASSERT_EQ(bench.t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(bench.t.dialogs->alerts.first().contains("broke while its answer arrived"))
        << bench.t.dialogs->alerts.first().toStdString();
    // Three statements in all: the first good run, the faulted run, and its one resend. Two of
    // them were dropped.
    EXPECT_EQ(server.count("statement: labrack.dbo.outstanding_racks"), 3);
    EXPECT_EQ(server.count("connection dropped after 2 rows"), 2);
    EXPECT_FALSE(bench.odbc->isConnected());

    server.setFaults("");
    EXPECT_EQ(bench.t.ctx.db().Get_Recordset(racks).rowCount(), 12);
    // Three connections: the first, the one opened for the resend, and a new one for this
    // statement. No further alert is added.
    EXPECT_EQ(bench.odbc->connectionsOpened(), 3);
    EXPECT_EQ(bench.t.dialogs->alerts.size(), 1);
}

// The server restarts between two statements: the kept-open connection is found broken before
// any answer, opened again and the statement sent again, without the bench noticing.
TEST_F(LimsServerTest, StaleConnectionIsReopenedTransparently) {
    WireBench bench(server);
    const QString history = "exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'";
    ASSERT_EQ(bench.t.ctx.db().Get_Recordset(history).text("ISO"), "15/13/10");
    // The port is kept so the restarted server listens where the bench's open connection points.
    const quint16 port = server.port();
    ASSERT_EQ(server.stop(), 0);
    LimsServerProcess restarted;
    ASSERT_TRUE(restarted.start(database, {}, port)) << restarted.log().toStdString();
    // The answer arrives with no alert and through a second connection. The restarted server saw
    // the statement only once.
    EXPECT_EQ(bench.t.ctx.db().Get_Recordset(history).text("ISO"), "15/13/10");
    EXPECT_TRUE(bench.t.dialogs->alerts.isEmpty())
        << bench.t.dialogs->alerts.join("|").toStdString();
    EXPECT_EQ(bench.odbc->connectionsOpened(), 2);
    EXPECT_EQ(restarted.count("statement: exec labrack.dbo.get_pc_history"), 1);
}

// Nothing listens on the port: the driver's connection error, once, and no crash.
TEST_F(LimsServerTest, ServerNotRunningGivesTheConnectionError) {
    // Taken while the server runs and set on the bench after the stop, so the bench dials a port
    // where nothing listens.
    const QString connection = server.connectionString();
    ASSERT_EQ(server.stop(), 0);
    WireBench bench(server);
    bench.t.ctx.setConnectionString(connection);
    EXPECT_FALSE(bench.t.ctx.db()
                     .Get_Recordset("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'")
                     .hasColumns());
    EXPECT_FALSE(bench.t.ctx.db().Exec_Command("exec labrack.dbo.get_pc_history 'QTAMIS', '1'"));
    // Two statements give two alerts, one each, and neither alert contains the password.
    ASSERT_EQ(bench.t.dialogs->alerts.size(), 2);
    const QString alert = bench.t.dialogs->alerts.first();
    EXPECT_TRUE(alert.startsWith("Error[")) << alert.toStdString();
    EXPECT_TRUE(alert.contains("Unable to connect")) << alert.toStdString();
    EXPECT_FALSE(alert.contains(LimsServerProcess::kPassword));
    EXPECT_FALSE(bench.odbc->isConnected());
}

// Two benches take the same rack: the second is refused with the holder named, and gets it once
// the first has released it.
TEST_F(LimsServerTest, TwoBenchesShareTheRacksUnderTheLimsRules) {
    // Each bench has its own connector and station, so the two hold separate connections.
    WireBench first(server, "PARTICLE COUNT");
    WireBench second(server, "SCREENING");
    ASSERT_TRUE(first.t.models.employee().Login("demo1"));
    ASSERT_TRUE(second.t.models.employee().Login("demo2"));
    Rack& a = first.t.models.rack();
    Rack& b = second.t.models.rack();
    for (Rack* rack : {&a, &b}) {
        rack->Rack_Desc = "PC RACK 01";
        rack->Rack_Load(rack->Rack_Desc, "PrtCount");
        ASSERT_FALSE(rack->Rack_id.isEmpty());
    }
    // The second GET is refused while the first bench holds the rack. Its status then names the
    // first station and the holder. After the first bench's PUT, the second bench's GET succeeds.
    ASSERT_TRUE(a.Rack_Status_Update("GET"));
    EXPECT_FALSE(b.Rack_Status_Update("GET"));
    EXPECT_EQ(b.Curr_Station, "PARTICLE COUNT");
    EXPECT_TRUE(b.Rack_Status.contains("Anna Berger")) << b.Rack_Status.toStdString();
    ASSERT_TRUE(a.Rack_Status_Update("PUT"));
    EXPECT_TRUE(b.Rack_Status_Update("GET")) << b.Rack_Status.toStdString();
    // Each bench kept one connection throughout. The server logged at least two logins and the
    // masked employee passwords.
    EXPECT_EQ(first.odbc->connectionsOpened(), 1);
    EXPECT_EQ(second.odbc->connectionsOpened(), 1);
    EXPECT_GE(server.count("login of 'trainer'"), 2);
    // The employees' passwords went through the server's log masked.
    EXPECT_GE(server.count("@UserPassword = '****'"), 2);
    EXPECT_FALSE(server.log().contains("'demo1'") || server.log().contains("'demo2'"));
}

TEST(LimsServerLogin, PasswordHashIsSaltedAndChecked) {
    const QString one = serverlogin::hashPassword("s3cret", 1000);
    const QString two = serverlogin::hashPassword("s3cret", 1000);
    // Two hashes of one password differ because each is salted, yet each verifies.
    EXPECT_NE(one, two); // salted
    EXPECT_FALSE(one.contains("s3cret"));
    EXPECT_TRUE(serverlogin::verifyPassword("s3cret", one));
    EXPECT_TRUE(serverlogin::verifyPassword("s3cret", two));
    // A trailing space or an empty password is refused.
    EXPECT_FALSE(serverlogin::verifyPassword("s3cret ", one));
    EXPECT_FALSE(serverlogin::verifyPassword("", one));
    // Malformed stored values all fail: a null, plain text, a hash cut to its first three ':'
    // fields, another scheme, and a renamed algorithm.
    for (const QString& malformed :
         {QString(), QString("s3cret"), one.section(':', 0, 2), QString("md5:1:00:00"),
          QString(one).replace("pbkdf2-sha256", "pbkdf2-sha1")})
        EXPECT_FALSE(serverlogin::verifyPassword("s3cret", malformed)) << malformed.toStdString();
}

} // namespace
