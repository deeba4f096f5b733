// The ODBC connector against a real driver manager and a real driver: unixODBC with the SQLite
// ODBC driver, configured in a temporary folder.
#include "db/Database.h"
#include "db/OdbcConnector.h"
#include "db/OdbcTestSetup.h"
#include "lims/DemoSeed.h"
#include "lims/LimsConnectors.h"
#include "seams/AppContext.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <sqlite3.h>

namespace {

class OdbcConnectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (OdbcTestSetup::driverPath().isEmpty())
            GTEST_SKIP()
                << "the SQLite ODBC driver (Debian package libsqliteodbc) is not installed";
        // unixODBC reads its configuration once, at the first call of the process.
        ASSERT_TRUE(OdbcTestSetup::instance().ready());
        connector = std::make_shared<OdbcConnector>();
        t.ctx.setConnector(connector);
        t.ctx.setConnectionString("DSN=orvane_test");
    }
    ConnectionRequest request(const QString& connection = "DSN=orvane_test") {
        ConnectionRequest r;
        r.connectionString = connection;
        return r;
    }

    std::shared_ptr<OdbcConnector> connector;
    TestContext t;
};

TEST_F(OdbcConnectorTest, RowsByColumnNameWithNullsAndNonAsciiText) {
    ResultSet rs = t.ctx.db().Get_Recordset("select * from staff order by EMP_NUM", true);
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
    ASSERT_EQ(rs.rowCount(), 2);
    EXPECT_EQ(rs.columns(), (QStringList{"EMP_NUM", "FIRSTNAME", "LASTNAME", "NOTE", "WEIGHT"}));
    EXPECT_EQ(rs.value("emp_num").toInt(), 101);
    EXPECT_EQ(rs.text("FirstName"), "Anna");
    EXPECT_TRUE(rs.isNull("NOTE"));
    EXPECT_DOUBLE_EQ(rs.value("WEIGHT").toDouble(), 1.5);
    rs.moveNext();
    EXPECT_EQ(rs.text("FIRSTNAME"), QString::fromUtf8("Zoë"));
    EXPECT_EQ(rs.text("LASTNAME"), QString::fromUtf8("Müller-Øst"));
    EXPECT_EQ(rs.text("NOTE"), QString::fromUtf8("paßwort ✓"));
    EXPECT_TRUE(rs.isNull("WEIGHT"));
    rs.moveNext();
    EXPECT_TRUE(rs.atEnd());
}

// A connection string of its own gives a new pooled connection, whose first statement is the
// one a driver manager is most likely to mangle.
TEST_F(OdbcConnectorTest, NonAsciiValuesReachTheDriverIntact) {
    t.ctx.setConnectionString(QStringLiteral("Driver=SQLite3;Database=%1;Timeout=1234")
                                  .arg(OdbcTestSetup::instance().database()));
    for (int run = 0; run < 2; ++run) {
        ResultSet rs = t.ctx.db().Get_Recordset(
            QString::fromUtf8("select EMP_NUM from staff where NOTE = 'paßwort ✓'"), true);
        ASSERT_EQ(rs.rowCount(), 1) << "run " << run;
        EXPECT_EQ(rs.value("EMP_NUM").toInt(), 102);
    }
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

TEST_F(OdbcConnectorTest, StatementErrorBecomesTheAlertText) {
    ResultSet rs = t.ctx.db().Get_Recordset("select * from no_such_table", true);
    EXPECT_FALSE(rs.hasColumns());
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    const QString alert = t.dialogs->alerts.first();
    EXPECT_TRUE(alert.startsWith("Error[")) << alert.toStdString();
    EXPECT_FALSE(alert.startsWith("Error[0]"));
    EXPECT_TRUE(alert.contains("no such table")) << alert.toStdString();
    EXPECT_TRUE(alert.endsWith("\r\n\r\n\r\n"));
    EXPECT_FALSE(t.ctx.db().Exec_Command("update no_such_table set x = 1", true));
}

TEST_F(OdbcConnectorTest, UpdateWithoutRowsSucceeds) {
    EXPECT_TRUE(t.ctx.db().Exec_Command("update staff set NOTE = NOTE where EMP_NUM = 999", true));
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

TEST_F(OdbcConnectorTest, MissingDataSourceIsReportedLikeAStatementErrorWithoutTheSecret) {
    t.ctx.setConnectionString("DSN=no_such_source;UID=lab;PWD=s3cr3t-pw");
    ResultSet rs = t.ctx.db().Get_Recordset("select 1", true);
    EXPECT_FALSE(rs.hasColumns());
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    const QString alert = t.dialogs->alerts.first();
    // The driver manager gives native error 0: the generic provider failure stands in.
    EXPECT_TRUE(alert.startsWith("Error[-2147467259]\r\n\r\n")) << alert.toStdString();
    EXPECT_TRUE(alert.contains("Data source name not found")) << alert.toStdString();
    EXPECT_FALSE(alert.contains("s3cr3t-pw"));
    EXPECT_EQ(t.lims->statements.size(), 0); // the scripted LIMS was not used
}

// A driver that cannot be loaded leaves the driver manager's informational 01000 record only:
// the statement did not run, so it is a failure, shown once, and Exec_Command answers false.
TEST_F(OdbcConnectorTest, MissingDriverIsAFailure) {
    t.ctx.setConnectionString("Driver={Nope};Database=x");
    EXPECT_FALSE(t.ctx.db().Exec_Command("update staff set NOTE = NOTE", true));
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_FALSE(t.dialogs->alerts.first().startsWith("Error[0]"));
    const StatementOutcome outcome =
        connector->execute(request("Driver={Nope};Database=x"), "select 1 as ONE");
    EXPECT_FALSE(outcome.rows.hasColumns());
    EXPECT_TRUE(std::any_of(outcome.errors.begin(), outcome.errors.end(),
                            [](const DbError& e) { return e.number != 0; }));
}

TEST_F(OdbcConnectorTest, DriverConnectionStringWithoutDataSourceWorks) {
    StatementOutcome outcome = connector->execute(
        request(
            QStringLiteral("Driver=SQLite3;Database=%1").arg(OdbcTestSetup::instance().database())),
        "select count(*) as N from staff");
    EXPECT_TRUE(outcome.errors.isEmpty());
    EXPECT_EQ(outcome.rows.value("N").toInt(), 2);
}

// The connector keeps its connection: the database file stays open in this process between
// statements, and the second statement needs no second login.
TEST_F(OdbcConnectorTest, ConnectionStaysOpenBetweenStatements) {
    EXPECT_FALSE(connector->isConnected());
    ASSERT_TRUE(connector->execute(request(), "select 1 as ONE").errors.isEmpty());
    ASSERT_TRUE(connector->execute(request(), "select 2 as TWO").errors.isEmpty());
    EXPECT_TRUE(connector->isConnected());
    EXPECT_EQ(connector->connectionsOpened(), 1);
    const QString target = QFileInfo(OdbcTestSetup::instance().database()).canonicalFilePath();
    bool open = false;
    for (const QFileInfo& fd :
         QDir("/proc/self/fd")
             .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        open = open || fd.symLinkTarget() == target;
    EXPECT_TRUE(open) << "the pooled connection should keep " << target.toStdString() << " open";
}

// A database that another program holds locked makes the driver give up after the query
// time-out; the runner retries five times and then shows the time-out.
TEST_F(OdbcConnectorTest, LockedDatabaseTimesOutThroughTheDriver) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(OdbcTestSetup::instance().database().toUtf8().constData(), &other),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ConnectionRequest r = request();
    r.commandTimeoutSeconds = 1;
    StatementOutcome outcome = connector->execute(r, "select * from staff");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_FALSE(outcome.errors.isEmpty());
    // The driver reports SQLite's "database is locked" (native error 5), not HYT00: it is shown as
    // an error and not retried.
    EXPECT_EQ(outcome.errors.first().number, 5);
    EXPECT_TRUE(outcome.errors.first().description.contains("locked"));
}

// The one connector the program uses: the embedded LIMS by its prefix, ODBC for the rest.
TEST_F(OdbcConnectorTest, RoutingConnectorSendsEachConnectionToItsKind) {
    QTemporaryDir dir;
    t.ctx.setConnector(makeLimsConnector());
    t.ctx.setConnectionString("DSN=orvane_test");
    EXPECT_EQ(t.ctx.db().Get_Recordset("select count(*) as N from staff").value("N").toInt(), 2);
    QString message;
    ASSERT_TRUE(seedDemoLims(dir.filePath("lims.sqlite"), false, &message));
    t.ctx.setConnectionString(QString::fromLatin1(kEmbeddedLimsPrefix) +
                              dir.filePath("lims.sqlite"));
    EXPECT_EQ(t.ctx.db()
                  .Get_Recordset("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'")
                  .text("ISO"),
              "15/13/10");
    // The embedded LIMS does not know ODBC's tables, and ODBC does not know the procedures.
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
    t.ctx.setConnectionString("DSN=orvane_test");
    EXPECT_FALSE(
        t.ctx.db().Get_Recordset("exec labrack.dbo.get_pc_history 'QTAMIS', '1'").hasColumns());
    EXPECT_EQ(t.dialogs->alerts.size(), 1);
}

} // namespace
