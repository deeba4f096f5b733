// The ODBC connector when the link to the LIMS breaks: FreeTDS's driver talking to
// orvane-lims-server through a proxy that cuts the link before the request, before the answer
// (the server ran the statement, the bench saw nothing) or during the answer. A read is sent
// again; a write is never sent twice, and its outcome says that it may have run.
#include "LinkCutProxy.h"
#include "db/Database.h"
#include "db/OdbcConnector.h"
#include "db/OdbcTestSetup.h"
#include "lims/DemoSeed.h"
#include "results/PrtCount.h"
#include "support/LimsServerProcess.h"
#include "support/TestContext.h"

#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using Cut = LinkCutProxy::Cut;

const QString kHistory = QStringLiteral("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'");
// A new batch each time it runs: two runs leave two batches.
const QString kNewBatch = QStringLiteral(
    "exec labrack.dbo.set_batch_samples    @batch_id = null, @batch_name = null, @sample_id = "
    "null, @sample_type = null, @weight = null, @instrument_id = 'PC002', @test_group = "
    "'PrtCount', @lab_code = 'QTAMIS'");
// Sample 01100601 of the demo laboratory waits for its particle count.
const QString kLab = QStringLiteral("01100601");

class LinkCutTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (OdbcTestSetup::freeTdsDriverPath().isEmpty())
            GTEST_SKIP() << "FreeTDS's ODBC driver (Debian package tdsodbc) is not installed";
        ASSERT_TRUE(OdbcTestSetup::instance().ready());
        database = dir.filePath("lims.sqlite");
        QString message;
        ASSERT_TRUE(seedDemoLims(database, false, &message)) << message.toStdString();
        ASSERT_TRUE(server.start(database)) << server.log().toStdString();
        proxy = std::make_unique<LinkCutProxy>(QStringLiteral("127.0.0.1"), server.port());
        QString error;
        ASSERT_TRUE(proxy->start(&error)) << error.toStdString();
        t.ctx.setConnector(odbc);
        t.ctx.setConnectionString(throughProxy());
    }
    void TearDown() override {
        if (proxy)
            proxy->stop();
    }

    QString throughProxy() const {
        return QStringLiteral("Driver=FreeTDS;Server=127.0.0.1;Port=%1;TDS_Version=7.4;"
                              "ClientCharset=UTF-8;Database=lab;UID=%2;PWD=%3")
            .arg(proxy->port())
            .arg(QLatin1String(LimsServerProcess::kUser),
                 QLatin1String(LimsServerProcess::kPassword));
    }
    // A count straight from the LIMS file (the server keeps it in WAL mode; readers see the
    // committed state). The server's last connection to close checkpoints under an exclusive
    // lock, often just as the cut link ends: the count waits for it.
    qlonglong count(const char* sql) const {
        sqlite3* db = nullptr;
        qlonglong n = -1;
        if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(db, 10000);
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                n = sqlite3_column_int64(stmt, 0);
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return n;
    }
    qlonglong batches() const { return count("SELECT COUNT(*) FROM batches"); }
    qlonglong storedCounts() const {
        return count("SELECT COUNT(*) FROM testgroup_pc WHERE lab_id = 500001");
    }
    int sent(const QString& statementStart) const {
        return server.count(QStringLiteral("statement: ") + statementStart);
    }

    QTemporaryDir dir;
    QString database;
    LimsServerProcess server;
    std::unique_ptr<LinkCutProxy> proxy;
    std::shared_ptr<OdbcConnector> odbc = std::make_shared<OdbcConnector>();
    TestContext t;
};

// A read cut anywhere is sent again on a new connection and answers its rows, unnoticed.
TEST_F(LinkCutTest, ReadCutAnywhereIsSentAgainAndAnswers) {
    for (const Cut cut : {Cut::BeforeRequest, Cut::BeforeAnswer, Cut::DuringAnswer}) {
        SCOPED_TRACE(LinkCutProxy::cutName(cut).toStdString());
        const int before = sent("exec labrack.dbo.get_pc_history");
        proxy->addRule({QStringLiteral("get_pc_history"), cut, 1, 1.0, 20});
        const StatementOutcome outcome = t.ctx.db().runStatement(kHistory, true);
        EXPECT_EQ(outcome.rows.text("ISO"), "15/13/10");
        EXPECT_EQ(outcome.run, StatementRun::Answered);
        EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
        // The server ran it once more than the cut let through.
        EXPECT_EQ(sent("exec labrack.dbo.get_pc_history") - before,
                  cut == Cut::BeforeRequest ? 1 : 2);
        proxy->clearRules();
    }
    EXPECT_EQ(proxy->cuts().size(), 3u);
}

// A write cut anywhere is never sent twice: the LIMS holds one new batch or none, never two; its
// outcome is unknown and its one alert says that it may have run. The training server's own
// fault (it runs the statement, sends no row and drops the link) counts as a cut too.
TEST_F(LinkCutTest, WriteCutAnywhereIsNeverSentTwiceAndSaysItMayHaveRun) {
    struct Case {
        const char* name;
        std::optional<Cut> cut;
        qlonglong newBatches;
    };
    const Case cases[] = {{"before the request", Cut::BeforeRequest, 0},
                          {"before the answer", Cut::BeforeAnswer, 1},
                          {"during the answer", Cut::DuringAnswer, 1},
                          {"server drops the link after 0 rows", std::nullopt, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.dialogs->alerts.clear();
        const qlonglong before = batches();
        const int sentBefore = sent("exec labrack.dbo.set_batch_samples");
        if (c.cut)
            proxy->addRule({QStringLiteral("set_batch_samples"), *c.cut, 1, 1.0, 20});
        else
            server.setFaults("drop_after_rows = 0");
        const StatementOutcome outcome = t.ctx.db().runStatement(kNewBatch, true);
        server.setFaults("");
        proxy->clearRules();
        EXPECT_EQ(batches() - before, c.newBatches);
        EXPECT_EQ(sent("exec labrack.dbo.set_batch_samples") - sentBefore, c.newBatches);
        EXPECT_TRUE(outcome.outcomeUnknown());
        EXPECT_FALSE(outcome.rows.hasColumns());
        ASSERT_EQ(t.dialogs->alerts.size(), 1);
        const QString alert = t.dialogs->alerts.first();
        EXPECT_TRUE(alert.contains("may have run at the LIMS; it was not sent again"))
            << alert.toStdString();
        EXPECT_FALSE(alert.contains("did not run")) << alert.toStdString();
        // The next statement gets a new connection and its answer.
        EXPECT_EQ(t.ctx.db().Get_Recordset(kHistory).text("ISO"), "15/13/10");
    }
}

// A save cut before its answer ran at the LIMS: the read-back finds the count stored. One cut
// before its request did not: the read-back finds the test still waiting.
TEST_F(LinkCutTest, ReadBackTellsWhetherACutSaveWasStored) {
    PrtCount& record = t.models.prtCount();
    const auto save = [&] {
        record.Save_Results(kLab, 57, 1, 1000, 100, 15, 8, 2, 0, 0, QString());
    };
    proxy->addRule({QStringLiteral("import_PC002"), Cut::BeforeRequest, 1, 1.0, 20});
    save();
    EXPECT_FALSE(record.saveOk);
    EXPECT_TRUE(record.saveOutcomeUnknown);
    EXPECT_EQ(record.Check_Saved(kLab), SavedCount::Outstanding);
    EXPECT_EQ(storedCounts(), 0);

    proxy->addRule({QStringLiteral("import_PC002"), Cut::BeforeAnswer, 1, 1.0, 20});
    save();
    EXPECT_FALSE(record.saveOk);
    EXPECT_TRUE(record.saveOutcomeUnknown);
    EXPECT_EQ(record.Check_Saved(kLab), SavedCount::Stored);
    EXPECT_EQ(record.Lab_Id, "500001");
    EXPECT_EQ(storedCounts(), 1);
    // Sent again, it would be refused: the test is no longer waiting.
    save();
    EXPECT_FALSE(record.saveOk);
    EXPECT_FALSE(record.saveOutcomeUnknown);
    EXPECT_TRUE(record.saveProblem.contains("has no outstanding PrtCount test"))
        << record.saveProblem.toStdString();
    EXPECT_EQ(storedCounts(), 1);
    EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
}

// A kept-open connection whose link died while it stood idle: a probe finds it dead before a
// write is sent, and the write goes out once on a new connection, unnoticed. Without the probe
// the same write is sent into the dead link and its outcome is unknown.
TEST_F(LinkCutTest, IdleLinkIsProbedBeforeAWrite) {
    ASSERT_EQ(t.ctx.db().Get_Recordset(kHistory).text("ISO"), "15/13/10");
    odbc->setProbeAfterIdle(std::chrono::milliseconds(0));
    proxy->addRule(
        {QString::fromLatin1(OdbcConnector::kProbeStatement), Cut::BeforeAnswer, 1, 1.0, 0});
    const qlonglong before = batches();
    const StatementOutcome outcome = t.ctx.db().runStatement(kNewBatch, true);
    EXPECT_EQ(outcome.run, StatementRun::Answered);
    EXPECT_TRUE(outcome.rows.hasRows());
    EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
    EXPECT_EQ(batches() - before, 1);
    EXPECT_EQ(sent("exec labrack.dbo.set_batch_samples"), 1);
    EXPECT_EQ(odbc->connectionsOpened(), 2);
    // A read and a statement on a fresh connection are not probed.
    EXPECT_EQ(sent("select 1 as ALIVE"), 1);
    ASSERT_EQ(t.ctx.db().Get_Recordset(kHistory).text("ISO"), "15/13/10");
    EXPECT_EQ(sent("select 1 as ALIVE"), 1);
}

TEST_F(LinkCutTest, WriteAfterAServerRestartGoesOutOnceWhenProbed) {
    for (const bool probed : {true, false}) {
        SCOPED_TRACE(probed ? "probed" : "not probed");
        // Straight to the server, whose restart kills the kept-open link.
        auto direct = std::make_shared<OdbcConnector>();
        direct->setProbeAfterIdle(probed ? std::chrono::milliseconds(0) : std::chrono::hours(1));
        t.ctx.setConnector(direct);
        t.ctx.setConnectionString(server.connectionString());
        t.dialogs->alerts.clear();
        ASSERT_EQ(t.ctx.db().Get_Recordset(kHistory).text("ISO"), "15/13/10");
        const quint16 port = server.port();
        ASSERT_EQ(server.stop(), 0);
        ASSERT_TRUE(server.start(database, {}, port)) << server.log().toStdString();
        const qlonglong before = batches();
        const StatementOutcome outcome = t.ctx.db().runStatement(kNewBatch, true);
        if (probed) {
            EXPECT_EQ(outcome.run, StatementRun::Answered);
            EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
            EXPECT_EQ(batches() - before, 1);
        } else {
            EXPECT_TRUE(outcome.outcomeUnknown());
            EXPECT_EQ(t.dialogs->alerts.size(), 1);
            EXPECT_LE(batches() - before, 1);
        }
    }
}

// A write stopped at its time-out may have done its work first: it is not repeated and says so.
// A probe that times out keeps the write from being sent at all.
TEST_F(LinkCutTest, WriteTimeOutIsNotRepeatedAndAProbeTimeOutSendsNothing) {
    ConnectionRequest quick;
    quick.connectionString = throughProxy();
    quick.commandTimeoutSeconds = 1;
    ASSERT_TRUE(odbc->execute(quick, kHistory).errors.isEmpty());
    server.setFaults("delay_ms = 4000");
    const auto timedOut = [](const StatementOutcome& outcome) {
        return std::any_of(outcome.errors.begin(), outcome.errors.end(),
                           [](const DbError& e) { return e.number == kQueryTimeoutError; });
    };
    StatementOutcome outcome = odbc->execute(quick, kNewBatch);
    EXPECT_TRUE(outcome.outcomeUnknown());
    EXPECT_TRUE(timedOut(outcome));
    EXPECT_EQ(sent("exec labrack.dbo.set_batch_samples"), 1);

    odbc->setProbeAfterIdle(std::chrono::milliseconds(0));
    outcome = odbc->execute(quick, kNewBatch);
    EXPECT_EQ(outcome.run, StatementRun::NotSent);
    EXPECT_TRUE(timedOut(outcome));
    EXPECT_EQ(sent("select 1 as ALIVE"), 1);
    EXPECT_EQ(sent("exec labrack.dbo.set_batch_samples"), 1);
    server.setFaults("");
}

// orvane-admin's one statement: a write whose link was cut after it was sent ends with status 4
// (it may have run), not 0, and was sent once.
TEST_F(LinkCutTest, AdminExecOfACutWriteDoesNotClaimSuccess) {
    proxy->addRule({QStringLiteral("set_batch_samples"), Cut::BeforeAnswer, 1, 1.0, 20});
    QFile config(dir.filePath("orvane.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.close();
    QProcess admin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVANE_CONFIG", config.fileName());
    env.insert("ORVANE_LIMS_CONNECTION", throughProxy());
    admin.setProcessEnvironment(env);
    const qlonglong before = batches();
    admin.start(QStringLiteral(ORVANE_BINARY_DIR "/tools/admin/orvane-admin"),
                {"lims", "exec", kNewBatch});
    ASSERT_TRUE(admin.waitForFinished(60000));
    const QString errors = QString::fromUtf8(admin.readAllStandardError());
    EXPECT_EQ(admin.exitCode(), 4) << errors.toStdString();
    EXPECT_TRUE(errors.contains("may have run")) << errors.toStdString();
    EXPECT_EQ(batches() - before, 1);
}

} // namespace
