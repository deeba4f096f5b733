// One embedded LIMS file shared: the training server (one connection per client) while other
// programs open, read and close the same file, and many connections on threads at full speed.
// What is checked is the record: every write answered as done is there afterwards, none
// answered as failed is, and no connection reports a fault that is not there.
#include "bath/TestBench.h"
#include "db/OdbcConnector.h"
#include "db/OdbcTestSetup.h"
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "lims/ScaleSeed.h"
#include "results/PrtCount.h"
#include "support/LimsServerProcess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

// The bench puts a sample into its bath: ERROR 0 when the LIMS took it.
QString bathAdd(const QString& labNumber, int position, const QString& instrument) {
    return TestBench::addStatement(labNumber, QStringLiteral("PC RACK 03"), QStringLiteral("1003"),
                                   101, position, instrument);
}

// No error, and the answer's column holds the value (ERROR 0, STATUS DONE).
bool answeredDone(const StatementOutcome& outcome, const char* column, const char* value) {
    for (const DbError& e : outcome.errors)
        if (e.number != 0)
            return false;
    ResultSet rs = outcome.rows;
    return !rs.atEnd() && rs.value(QString::fromLatin1(column)).toString() == QLatin1String(value);
}

// Another program that opens the file, reads and closes it: were the server's locks on the file
// gone, its close would take it for the last user, checkpoint and delete the -wal file under
// the server, whose later commits would then go into a deleted file.
struct OtherProgram {
    const char* name;
    std::function<void(const QString& database, const QTemporaryDir& dir)> run;
};

const OtherProgram kOtherPrograms[] = {
    {"sqlite3 open, read, close",
     [](const QString& database, const QTemporaryDir&) {
         sqlite3* db = nullptr;
         ASSERT_EQ(
             sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
         EXPECT_EQ(
             sqlite3_exec(db, "SELECT COUNT(*) FROM batch_details", nullptr, nullptr, nullptr),
             SQLITE_OK);
         sqlite3_close(db);
     }},
    {"orvane-admin lims journal",
     [](const QString& database, const QTemporaryDir& dir) {
         QFile config(dir.filePath(QStringLiteral("orvane.conf")));
         ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Text));
         QTextStream(&config) << "lims.embedded_database = " << database << "\n";
         config.close();
         QProcess admin;
         admin.start(QStringLiteral(ORVANE_BINARY_DIR "/tools/admin/orvane-admin"),
                     {QStringLiteral("--config"), config.fileName(), QStringLiteral("lims"),
                      QStringLiteral("journal")});
         ASSERT_TRUE(admin.waitForFinished(30000));
         EXPECT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
     }},
};

TEST(EmbeddedLimsSharing, AnotherProgramOpeningTheFileLosesNoAnsweredWrite) {
    if (OdbcTestSetup::freeTdsDriverPath().isEmpty() || !OdbcTestSetup::instance().ready())
        GTEST_SKIP() << "FreeTDS's ODBC driver (tdsodbc) or the ODBC test set-up is missing";
    for (const OtherProgram& other : kOtherPrograms) {
        SCOPED_TRACE(other.name);
        QTemporaryDir dir;
        const QString database = dir.filePath(QStringLiteral("lims.sqlite"));
        QString message;
        ASSERT_TRUE(seedDemoLims(database, false, &message)) << message.toStdString();
        LimsServerProcess server;
        ASSERT_TRUE(server.start(database)) << server.log().toStdString();
        OdbcConnector odbc;
        ConnectionRequest request;
        request.connectionString = server.connectionString();

        const StatementOutcome first =
            odbc.execute(request, bathAdd(QStringLiteral("01100645"), 0, QStringLiteral("PC002")));
        ASSERT_TRUE(answeredDone(first, "ERROR", "0")) << server.log().toStdString();
        other.run(database, dir);
        const StatementOutcome second =
            odbc.execute(request, bathAdd(QStringLiteral("01100601"), 1, QStringLiteral("PC002")));
        ASSERT_TRUE(answeredDone(second, "ERROR", "0")) << server.log().toStdString();
        server.kill();

        EmbeddedLims after(database);
        EXPECT_EQ(after.db()
                      .scalar("SELECT COUNT(*) FROM batch_details WHERE sample_id IN "
                              "('01100645', '01100601')")
                      .toInt(),
                  2);
    }
}

// The bench's reads answer while another connection holds the write lock (a long change, a
// checkpoint of another program, lab IT's tool): they never queue behind the bench's writes.
TEST(EmbeddedLimsSharing, ReadsAnswerWhileAnotherConnectionHoldsTheWriteLock) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lims.sqlite"));
    QString message;
    ASSERT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();
    EmbeddedLims lims(path);
    ASSERT_TRUE(lims.execute(bathAdd(QStringLiteral("01100601"), 2, QStringLiteral("PC002")))
                    .errors.isEmpty());
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "BEGIN IMMEDIATE; UPDATE racks SET curr_station = 'X' WHERE "
                           "rack_id = 1001",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const char* const reads[] = {
        "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'demo2', @labcode = "
        "'QTAMIS'",
        "exec labrack.dbo.outstanding_rackTests @rack_desc = 'PC RACK 03', @test_group = "
        "'PrtCount'",
        "labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = 'PrtCount' , "
        "@priority = null",
        "labrack.dbo.get_rack_priority 'QTAMIS' , 'PrtCount' , 0, 0, 0",
        "exec labrack.dbo.Get_RackSample  @lab_number = '01100645', @lab_code = 'QTAMIS', "
        "@lab_id = null, @test_group = 'PrtCount', @weight_required = 0, @showWeighed = 0, "
        "@status = 'READY', @test = 'n' ",
        "exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'",
        "exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'",
        "select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') ",
        "exec lab.dbo.tgrp_query @testgroup = 'SCREEN', @labid = 500161, @labcode = 'QTAMIS'",
        "exec labrack.dbo.get_batch_samples @batch_id = null, @lab_code = 'QTAMIS', "
        "@instrument_id = 'PC002', @test_group = 'PrtCount'",
        "exec labrack.dbo.get_BatchRacks_Available @instrument_id = 'PC002', @test_group = "
        "'PrtCount'",
        "select * from sop.dbo.documents (nolock) where charindex('PrtCount;', Test_Group) > 0",
    };
    for (const char* sql : reads) {
        const StatementOutcome outcome = lims.execute(QString::fromUtf8(sql), 1);
        EXPECT_TRUE(outcome.errors.isEmpty())
            << sql << ": " << outcome.errors.value(0).description.toStdString();
        EXPECT_TRUE(outcome.rows.hasColumns()) << sql;
    }
    // A change waits for the lock, and is refused when it is not let go in time.
    const StatementOutcome change =
        lims.execute(TestBench::removeStatement(QStringLiteral("01100601"), 101, 2), 1);
    ASSERT_EQ(change.errors.size(), 1);
    EXPECT_EQ(change.errors.first().number, kQueryTimeoutError);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

// What one connection was told.
struct Answers {
    std::set<QString> saved;  // count answered DONE
    std::set<QString> failed; // count answered with an error
    int bathRowsLeft = 0;     // ADDs answered done minus DELETEs answered done
    QStringList errors;
};

// A bench at full speed on its own rack of the scale laboratory and its own bath, each statement
// the bench sends for a sample: the history, into the bath, the count saved, out of the bath,
// the outstanding count and the rack list.
void runBench(const QString& path, int bench, std::chrono::steady_clock::time_point end,
              Answers& answers) {
    EmbeddedLims lims(path);
    const QString instrument = QStringLiteral("PC-%1").arg(bench);
    const auto run = [&](const QString& sql) {
        StatementOutcome outcome = lims.execute(sql);
        for (const DbError& e : outcome.errors)
            if (e.number != 0)
                answers.errors.append(e.description);
        return outcome;
    };
    for (int i = 0; i < 100 && std::chrono::steady_clock::now() < end; ++i) {
        const QString labNumber = QString::number(20000001 + bench * 100 + i);
        run(TestBench::historyStatement(labNumber));
        if (answeredDone(run(bathAdd(labNumber, 0, instrument)), "ERROR", "0"))
            ++answers.bathRowsLeft;
        const StatementOutcome save =
            run(PrtCount::saveStatement(labNumber, 101, 20, 6785, 2818, 408, 133, 18, 0, 0));
        if (answeredDone(save, "STATUS", "DONE"))
            answers.saved.insert(labNumber);
        else if (!save.errors.isEmpty())
            answers.failed.insert(labNumber);
        if (answeredDone(run(TestBench::removeStatement(labNumber, 101, 0)), "ERROR", "0"))
            --answers.bathRowsLeft;
        run(QStringLiteral("select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') "));
        run(QStringLiteral("labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                           "'PrtCount' , @priority = null"));
    }
}

// As the training server runs its clients: one connection per thread on one file. Checkpoints
// grow the file while other connections start statements, which must never be taken for a file
// cut short, nor close a connection under a running statement.
TEST(EmbeddedLimsSharing, ConnectionsOnThreadsAtFullSpeedKeepEveryAnsweredWrite) {
    constexpr int kBenches = 8;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lims.sqlite"));
    QString message;
    ASSERT_TRUE(seedScaleLims(path, false, ScaleSize{kBenches * 100, 1000}, &message))
        << message.toStdString();
    std::vector<Answers> answers(kBenches);
    std::vector<std::thread> threads;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int b = 0; b < kBenches; ++b)
        threads.emplace_back(runBench, path, b, end, std::ref(answers[b]));
    for (std::thread& t : threads)
        t.join();

    EmbeddedLims after(path);
    SqliteDb& db = after.db();
    int saves = 0;
    for (int b = 0; b < kBenches; ++b) {
        SCOPED_TRACE(QStringLiteral("bench %1").arg(b).toStdString());
        EXPECT_TRUE(answers[b].errors.isEmpty())
            << answers[b].errors.mid(0, 5).join("\n").toStdString();
        saves += int(answers[b].saved.size());
        for (const QString& labNumber : answers[b].saved)
            EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM testgroup_pc p JOIN samples s ON s.lab_id "
                                "= p.lab_id WHERE s.lab_number = ?",
                                {labNumber})
                          .toInt(),
                      1)
                << labNumber.toStdString();
        for (const QString& labNumber : answers[b].failed)
            EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM testgroup_pc p JOIN samples s ON s.lab_id "
                                "= p.lab_id WHERE s.lab_number = ?",
                                {labNumber})
                          .toInt(),
                      0)
                << labNumber.toStdString();
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM batch_details d JOIN batches b ON b.batch_id = "
                            "d.batch_id WHERE b.instrument_id = ?",
                            {QStringLiteral("PC-%1").arg(b)})
                      .toInt(),
                  answers[b].bathRowsLeft);
    }
    EXPECT_GT(saves, 0);
    // The per-rack summary the triggers kept under the load matches a recount.
    EXPECT_EQ(
        db.scalar("SELECT SUM(test_count) FROM rack_summary WHERE test_group = 'PrtCount'").toInt(),
        db.scalar("SELECT COUNT(*) FROM samples s JOIN lab_tracking t ON t.lab_id = "
                  "s.lab_id WHERE s.rack_id IS NOT NULL AND t.status = 'READY' AND "
                  "t.test_action IS NULL AND t.test_group = 'PrtCount'")
            .toInt());
}

} // namespace
