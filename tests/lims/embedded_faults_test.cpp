// Statements the embedded LIMS refuses, injection attempts, the journal, and a database file
// that is locked, read-only, damaged or missing.
#include "db/Database.h"
#include "employee/Employee.h"
#include "lims/DemoSeed.h"
#include "lims/LimsConnectors.h"
#include "lims/LimsTestLab.h"
#include "support/TestContext.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// Each case gets a fresh LimsTestLab, so a statement that did change something cannot leak into
// the next case. The two counts checked after the run must match the seeded state.
TEST(EmbeddedLimsErrors, RefusedStatementsAnswerLikeTheLimsAndChangeNothing) {
    // number is the LIMS error number the refusal must carry, and message is its exact
    // description, compared as a whole string.
    const struct {
        const char* sql;
        qint32 number;
        const char* message;
    } cases[] = {
        {"exec lab.dbo.no_such_thing @x = 1", 2812,
         "Could not find stored procedure 'lab.dbo.no_such_thing'."},
        {"labrack.dbo.outstanding_rackz  @lab_code = 'QTAMIS'", 2812,
         "Could not find stored procedure 'labrack.dbo.outstanding_rackz'."},
        {"exec labrack.dbo.get_pc_history @labcode = 'QTAMIS', @lab = '1'", 8145,
         "@lab is not a parameter for procedure labrack.dbo.get_pc_history."},
        {"exec labrack.dbo.get_pc_history 'QTAMIS'", 201,
         "Procedure or function 'get_pc_history' expects parameter '@labnumber', which was not "
         "supplied."},
        {"exec labrack.dbo.get_pc_history 'QTAMIS', '1', 3", 8144,
         "Procedure or function labrack.dbo.get_pc_history has too many arguments specified."},
        {"exec labrack.dbo.rack_acquisition_upd @rack_id = abc, @emp_num = 101, @station = 'PC', "
         "@action = 'GET'",
         8114, "Error converting data type varchar to int."},
        {"exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'x' or '1'='1', "
         "@labcode = 'QTAMIS'",
         102, "Incorrect syntax near 'or'."},
        {"exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'abc", 105,
         "Unclosed quotation mark after the character string."},
        {"select * from sop.dbo.nothing", 208, "Invalid object name 'sop.dbo.nothing'."},
        {"select * from employees", 208, "Invalid object name 'employees'."},
        {"select * from sqlite_master", 208, "Invalid object name 'sqlite_master'."},
        {"select password_hash from corhr.dbo.view_employees", 207,
         "Invalid column name 'password_hash'."},
        {"select * from sop.dbo.documents; delete from lab.dbo.lab_tracking", 102,
         "Only one statement can run at a time."},
        {"delete from lab.dbo.lab_tracking", 102, "Incorrect syntax near 'delete'."},
        {"update corhr.dbo.view_employees set dismissed = 'Y'", 4406,
         "Update or insert of view or function 'corhr.dbo.view_employees' failed."},
        {"update lab.dbo.lab_tracking set status = 'DONE' where lab_id = @id", 137,
         "Must declare the scalar variable \"@id\"."},
    };
    for (const auto& c : cases) {
        LimsTestLab lab;
        // The READY count is taken before the statement so the check after it can show that no
        // tracking row changed status, whatever the statement tried.
        const int ready =
            lab.scalar("SELECT COUNT(*) FROM lab_tracking WHERE status = 'READY'").toInt();
        StatementOutcome outcome = lab.run(QString::fromUtf8(c.sql));
        // A refusal is exactly one error. A second error would mean part of the statement ran and
        // then failed on its own.
        ASSERT_EQ(outcome.errors.size(), 1) << c.sql;
        EXPECT_EQ(outcome.errors.first().number, c.number) << c.sql;
        EXPECT_EQ(outcome.errors.first().description.toStdString(), c.message) << c.sql;
        // A refused statement answers no result set at all, not an empty one with columns.
        EXPECT_FALSE(outcome.rows.hasColumns());
        EXPECT_EQ(lab.scalar("SELECT COUNT(*) FROM lab_tracking WHERE status = 'READY'").toInt(),
                  ready);
        // The seed has 5 employees not dismissed. The update of corhr.dbo.view_employees is the
        // case that would lower this number if the view took the write.
        EXPECT_EQ(lab.scalar("SELECT COUNT(*) FROM employees WHERE dismissed = 'N'").toInt(), 5);
    }
}

// A save that fails half-way keeps nothing: neither the count nor the test's new status written
// before the failing step. Its failure is journaled; were its journal entry the step that failed
// and the count kept all the same, the bench would send it again and save it twice.
TEST(EmbeddedLimsErrors, ASaveThatFailsHalfWayKeepsNothing) {
    // Each case installs one trigger that aborts a different insert of the same save. The cases
    // then check that the save left neither its count rows nor its status change behind.
    const struct {
        const char* name;
        const char* trigger;
        const char* error;
        // When the failing insert is the journal's own, no entry for the save can exist, so the
        // journal check is skipped for that case.
        bool journaled; // the failed save is the journal's newest entry
    } cases[] = {
        {"the history insert, the save's last step",
         "CREATE TRIGGER full_history BEFORE INSERT ON pc_history "
         "BEGIN SELECT RAISE(ABORT, 'history store full'); END;",
         "history store full", true},
        {"its journal entry",
         "CREATE TRIGGER journal_full BEFORE INSERT ON journal "
         "BEGIN SELECT RAISE(ABORT, 'journal full'); END;",
         "journal full", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new lab per case keeps one case's trigger away from the other case.
        LimsTestLab lab;
        // The trigger goes straight into the store through db().script, below the statement
        // translator. RAISE(ABORT, ...) fails the insert with the given text.
        lab.lims->db().script(QString::fromUtf8(c.trigger));
        StatementOutcome outcome = lab.run(
            "exec Lab.dbo.import_PC002 @labnumber = '01100645', @instrumentid = 'PC002', "
            "@filename = 'USER_INTERFACE', @labcode = 'QTAMIS', @method = 'ISO4406', "
            "@sampleVolume = '20', @factorVolume = 1, @pc2m = '6785', @pc5m = '2818', @pc15m = "
            "'408', @pc25m = '133', @pc50m = '18', @pc100m = '0', @pc200m = '0', @empnum = 101, "
            "@test = 'N' ");
        // The save may report more than one error; the trigger's text is looked for only in the
        // last one.
        ASSERT_FALSE(outcome.errors.isEmpty());
        EXPECT_TRUE(outcome.errors.last().description.contains(c.error))
            << outcome.errors.last().description.toStdString();
        // Count rows for lab_id 500045 must be absent and its status must still be READY. Both are
        // written before the failing step, so finding either would mean the save was kept in part.
        EXPECT_EQ(lab.scalar("SELECT COUNT(*) FROM testgroup_pc WHERE lab_id = 500045").toInt(), 0);
        EXPECT_EQ(lab.scalar("SELECT status FROM lab_tracking WHERE lab_id = 500045").toString(),
                  "READY");
        // The journal holds the failed save as its newest entry, with the trigger's text in ERROR,
        // only when the journal insert itself did not fail.
        if (c.journaled) {
            ResultSet journal = lab.lims->journal(1).rows;
            EXPECT_TRUE(journal.text("STATEMENT").startsWith("exec Lab.dbo.import_PC002"));
            EXPECT_TRUE(journal.text("ERROR").contains(c.error));
        }
    }
}

// Values with quotes, sent the bench's way (quotes doubled), reach the LIMS as one literal.
TEST(EmbeddedLimsInjection, QuotedValuesStayOneLiteral) {
    // One lab serves all five statements, so any change a literal smuggled through would still be
    // there for the final counts.
    LimsTestLab lab;
    // Every statement carries a doubled quote inside one literal, as the bench sends it. Read as
    // SQL outside the literal, each would widen a match or run a second command.
    const QStringList statements{
        "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'x'' or ''1''=''1', "
        "@labcode = 'QTAMIS'",
        "exec labrack.dbo.Get_RackSample  @lab_number = '0110''0645', @lab_code = 'QTAMIS', "
        "@lab_id = null, @test_group = 'PrtCount', @weight_required = 0, @showWeighed = 0, "
        "@status = 'READY', @test = 'n' ",
        "exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'' or lab_number <> '''",
        "select * from sop.dbo.documents (nolock) where charindex('PrtCount'');drop table "
        "documents;--;', Test_Group) > 0",
        "exec lab.dbo.labtrack_testaction @labnumber = '01100645'';--', @empnum = 101, @labcode = "
        "'QTAMIS', @testgrp = 'PrtCount', @testaction = 'TOO_DARK' "};
    for (const QString& sql : statements) {
        StatementOutcome outcome = lab.run(sql);
        // Errors with number 0 are let through. Any other number means the literal broke out and
        // the statement was refused or misread.
        for (const DbError& e : outcome.errors)
            EXPECT_EQ(e.number, 0) << sql.toStdString();
        // The testaction call answers one row whose ERROR column is 1 because it found no sample.
        // Every other statement must find no rows.
        ResultSet rs = outcome.rows;
        // Nothing matched the odd literal: no employee, rack, history or document; and the
        // removal found no sample.
        if (sql.contains("testaction"))
            EXPECT_EQ(rs.value("ERROR").toInt(), 1);
        else
            EXPECT_EQ(rs.rowCount(), 0) << sql.toStdString();
    }
    // The seed has 3 documents. The drop table inside the documents literal stayed text, so the
    // count is unchanged.
    EXPECT_EQ(lab.scalar("SELECT COUNT(*) FROM documents").toInt(), 3);
    // The testaction literal '01100645'';--' matched no sample, so the tracking status of lab_id
    // 500045 is still READY.
    EXPECT_EQ(lab.scalar("SELECT status FROM lab_tracking WHERE lab_id = 500045").toString(),
              "READY");
}

TEST(EmbeddedLimsInjection, BenchLoginWithAQuotePasswordFailsAndIsMasked) {
    TestContext t;
    QTemporaryDir dir;
    // makeLimsConnector gives the context the embedded LIMS in place of a server.
    t.ctx.setConnector(makeLimsConnector());
    InstallConfig config;
    config.set("lims.embedded_database", dir.filePath("lims.sqlite"));
    t.ctx.setConfig(config);
    // With the connection string emptied, the logins can reach the seeded file only through the
    // lims.embedded_database setting.
    t.ctx.setConnectionString(QString());
    QString message;
    // Seeding after the configuration is set works because nothing has opened the file yet. The
    // first login opens it.
    ASSERT_TRUE(seedDemoLims(dir.filePath("lims.sqlite"), false, &message));
    // The quote password reaches validate_password as one literal, matches no one and leaves
    // Emp_Num at -1.
    EXPECT_FALSE(t.models.employee().Login("x' or '1'='1"));
    EXPECT_EQ(t.models.employee().Emp_Num, -1);
    // A failed login is not a LIMS error, so no alert dialog is raised.
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
    // The demo password logs in, and the journal never holds either password.
    EXPECT_TRUE(t.models.employee().Login("demo1"));
    EXPECT_EQ(t.models.employee().Full_name, "Anna Berger");
    // The logins only read: their entries are written when the bench's connection closes.
    t.ctx.setConnector(makeLimsConnector());
    EmbeddedLims lims(dir.filePath("lims.sqlite"));
    ResultSet journal = lims.journal().rows;
    // Two entries, one per login, are read through a connection of its own.
    ASSERT_EQ(journal.rowCount(), 2);
    for (; !journal.atEnd(); journal.moveNext()) {
        // Both the quote password and demo1 are replaced by '****' in each entry, so neither text
        // may appear.
        EXPECT_TRUE(journal.text("STATEMENT").contains("@UserPassword = '****'"));
        EXPECT_FALSE(journal.text("STATEMENT").contains("demo1"));
        EXPECT_FALSE(journal.text("STATEMENT").contains("1'='1"));
    }
}

TEST(EmbeddedLimsJournal, KeepsEveryStatementWithItsErrorAndMasksSecrets) {
    LimsTestLab lab;
    // A fixed clock lets the AT column be compared exactly. The journal stamps entries with the
    // lab's time.
    lab.now = QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30));
    // The password holds a doubled quote and a non-ASCII letter. The whole literal must still be
    // masked as one.
    lab.run("exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'Zoë''s pw', "
            "@labcode = 'QTAMIS'");
    lab.run("exec lab.dbo.nothing_here");
    // PWD= inside a literal is masked up to the next ';', so DSN and UID stay readable.
    lab.run("select * from sop.dbo.documents where DOC_ID = 'DSN=x;PWD=hunter2;UID=me'");
    // Without an argument journal() answers every entry, oldest first, which the moveNext order
    // relies on.
    ResultSet journal = lab.lims->journal().rows;
    ASSERT_EQ(journal.rowCount(), 3);
    EXPECT_EQ(journal.value("AT").toDateTime(), lab.now);
    EXPECT_EQ(journal.text("STATEMENT"), "exec lab.dbo.validate_password @source = 'Qvo', "
                                         "@UserPassword = '****', @labcode = 'QTAMIS'");
    // A statement that succeeded leaves ERROR null, not an empty string.
    EXPECT_TRUE(journal.isNull("ERROR"));
    journal.moveNext();
    // A failure is journaled as Error[number] followed by the description, the same form as the
    // time-out entry.
    EXPECT_EQ(journal.text("ERROR"),
              "Error[2812] Could not find stored procedure 'lab.dbo.nothing_here'.");
    journal.moveNext();
    EXPECT_EQ(journal.text("STATEMENT"),
              "select * from sop.dbo.documents where DOC_ID = 'DSN=x;PWD=****;UID=me'");
    // Statements cannot read the journal back.
    EXPECT_EQ(lab.run("select * from labrack.dbo.journal").errors.first().number, 208);
}

// A read's entry waits in memory for the connection's next change (written in its transaction,
// before the change's own entry) or for the connection to close; the order stays as sent.
TEST(EmbeddedLimsJournal, ReadsReachTheJournalWithTheNextChangeOrWhenTheConnectionCloses) {
    LimsTestLab lab;
    // stored reads the journal table directly through db(), so it sees only entries already
    // written to the file. It keeps the first two words of each, for example "exec
    // labrack.dbo.get_pc_history".
    const auto stored = [&] {
        QStringList texts;
        for (ResultSet rs = lab.lims->db().query("SELECT statement FROM journal ORDER BY "
                                                 "journal_id");
             !rs.atEnd(); rs.moveNext())
            texts.append(rs.value(0).toString().section(' ', 0, 1));
        return texts;
    };
    // history only reads. acquire changes a rack, so it is the statement that writes waiting
    // entries.
    const QString history = "exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'";
    const QString acquire = "exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = "
                            "101, @station = 'PC', @action = 'GET'";
    lab.run(history);
    lab.run("exec lab.dbo.nothing_here");
    // The read and the failed call are both still waiting in memory, so the table is empty.
    EXPECT_EQ(stored(), QStringList());
    // The change writes the two waiting entries in its own transaction, before its own entry,
    // keeping the order they were sent.
    lab.run(acquire);
    EXPECT_EQ(stored(), (QStringList{"exec labrack.dbo.get_pc_history", "exec lab.dbo.nothing_here",
                                     "exec labrack.dbo.rack_acquisition_upd"}));
    lab.run(history);
    // Destroying the lab's EmbeddedLims closes its connection. That writes the second history
    // read, the only entry still waiting.
    lab.lims.reset();
    EmbeddedLims reopened(lab.path);
    // The newest entry, seen from a fresh connection, is that last read, so closing did write it.
    ResultSet journal = reopened.journal(1).rows;
    EXPECT_EQ(journal.text("STATEMENT"), history);
}

// A statement whose entry the store cannot take (longer than its length bound) never holds back
// the changes after it.
TEST(EmbeddedLimsJournal, AnEntryTooLongForTheStoreDoesNotBlockLaterChanges) {
    QTemporaryDir dir;
    const QString path = dir.filePath("lims.sqlite");
    QString message;
    ASSERT_TRUE(seedDemoLims(path, false, &message));
    EmbeddedLims::Options options;
    // The answer bound is set to 4000 bytes, below the 5000-character literal sent next.
    options.maxAnswerBytes = 4000;
    EmbeddedLims lims(path, options);
    // An unknown procedure with a 5000-character argument is refused, and its entry has to be
    // handled before the changes that follow.
    const StatementOutcome refused =
        lims.execute("exec lab.dbo.nothing_here @x = '" + QString(5000, QLatin1Char('9')) + "'");
    ASSERT_EQ(refused.errors.value(0).number, LimsErrors::kNoSuchProcedure);
    const QString acquire = "exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = "
                            "101, @station = 'PC', @action = 'GET'";
    // The first change is the one that follows the oversize entry. Both changes must succeed.
    for (int i = 0; i < 2; ++i) {
        const StatementOutcome change = lims.execute(acquire);
        EXPECT_TRUE(change.errors.isEmpty()) << change.errors.value(0).description.toStdString();
    }
    // Both changes reach the journal word for word, so the oversize entry stalled neither of them.
    EXPECT_EQ(
        lims.db().scalar("SELECT COUNT(*) FROM journal WHERE statement = ?", {acquire}).toInt(), 2);
}

TEST(EmbeddedLimsJournal, MasksThePasswordHoweverTheCallPassesIt) {
    // The password is passed by position, by a named parameter in any case, unquoted, in
    // statements the translator refuses, and in calls to procedures the LIMS lacks. The secret is
    // the text that must not survive in any form.
    const struct {
        const char* sql;
        const char* secret;
    } cases[] = {
        {"exec lab.dbo.validate_password 'Qvo','demo1','QTAMIS'", "demo1"},
        {"exec lab.dbo.validate_password @UserPassword=12345, @labcode='QTAMIS'", "12345"},
        {"exec lab.dbo.validate_password @userpassword = s3cr3t, @labcode = 'QTAMIS'", "s3cr3t"},
        // Refused statements: neither the text nor the error keeps the secret.
        {"exec lab.dbo.validate_password 'Qvo', s3cr3t w0rd", "w0rd"},
        {"exec lab.dbo.validate_password 'Qvo', 'pa55', 'QTAMIS', 'x'", "pa55"},
        {"exec lab.dbo.validate_password 'Qvo', 77x9", "77x"},
        // Calls of procedures the LIMS does not have: a password may hide in any of them.
        {"exec lab.dbo.validate_passwrd 'Qvo','demo1','QTAMIS'", "demo1"},
        {"exec sp_executesql N'exec lab.dbo.validate_password ''Qvo'', ''demo1'', ''QTAMIS'''",
         "demo1"},
        {"exec lab.dbo.nosuch 'demo1' /* validate_password */", "demo1"},
    };
    LimsTestLab lab;
    // Outcomes are ignored here. Only what each statement left in the journal is checked.
    for (const auto& c : cases)
        lab.run(QString::fromUtf8(c.sql));
    ResultSet journal = lab.lims->journal().rows;
    // Every statement, refused or not, leaves exactly one entry, so cases and entries can be
    // walked side by side.
    ASSERT_EQ(journal.rowCount(), int(std::size(cases)));
    for (const auto& c : cases) {
        EXPECT_FALSE(journal.text("STATEMENT").contains(c.secret))
            << journal.text("STATEMENT").toStdString();
        EXPECT_FALSE(journal.text("ERROR").contains(c.secret))
            << journal.text("ERROR").toStdString();
        // Each entry must show the mask, so the secret was hidden rather than the entry left out
        // or cut short.
        EXPECT_TRUE(journal.text("STATEMENT").contains("****"))
            << journal.text("STATEMENT").toStdString();
        journal.moveNext();
    }
}

// Each test of this fixture gets its own seeded file in a temporary folder, removed with the
// fixture.
class EmbeddedLimsFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.filePath("lims.sqlite");
        QString message;
        // An ASSERT in SetUp stops the test before its body runs on a file that failed to seed.
        ASSERT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();
    }
    QTemporaryDir dir;
    QString path;
};

// Another program holding the write lock: a change waits for it and is then reported as a
// time-out; a read does not wait for it at all.
TEST_F(EmbeddedLimsFile, LockedFileIsReportedAsATimeOutAndRetriedByTheRunner) {
    const QString acquire = "exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = "
                            "101, @station = 'PARTICLE COUNT', @action = 'GET'";
    const QString history = "exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'";
    // A raw SQLite connection stands in for another program working on the same file.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN EXCLUSIVE takes the write lock at once and holds it until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EmbeddedLims lims(path);
    // The change waits up to its time-out of 1 for the lock. It then fails with the time-out
    // number, which the statement runner retries like any time-out.
    StatementOutcome outcome = lims.execute(acquire, 1);
    ASSERT_EQ(outcome.errors.size(), 1);
    EXPECT_EQ(outcome.errors.first().number, kQueryTimeoutError);
    EXPECT_TRUE(outcome.errors.first().description.contains("locked by another program"));
    // The read answers without waiting, so the held lock stops only writers on this file.
    const StatementOutcome read = lims.execute(history, 1);
    EXPECT_TRUE(read.errors.isEmpty());
    EXPECT_EQ(read.rows.rowCount(), 1);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the other program lets go, the same store takes the change.
    EXPECT_TRUE(lims.execute(acquire).errors.isEmpty());
    EXPECT_EQ(lims.db().scalar("SELECT curr_user FROM racks WHERE rack_id = 1003").toInt(), 101);
}

TEST_F(EmbeddedLimsFile, ReadOnlyFileAnswersReadsAndRefusesChangesClearly) {
    // Root may write any file; a read-only open stands in for a write-protected one there.
    const bool root = ::geteuid() == 0;
    QString location = path;
    if (root)
        location = QStringLiteral("file:%1?mode=ro").arg(path);
    else
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EmbeddedLims lims(location);
    StatementOutcome read = lims.execute("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'");
    ASSERT_EQ(read.rows.rowCount(), 1);
    // Errors with number 0 are let through on the read. Any other number fails the test.
    for (const DbError& e : read.errors)
        EXPECT_EQ(e.number, 0) << e.description.toStdString();
    StatementOutcome write = lims.execute(
        "exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = 101, @station = "
        "'PARTICLE COUNT', @action = 'GET'");
    // The change fails with a nonzero number whose description says read-only, and it answers no
    // result set.
    ASSERT_FALSE(write.errors.isEmpty());
    EXPECT_NE(write.errors.first().number, 0);
    EXPECT_TRUE(write.errors.first().description.contains("read-only"))
        << write.errors.first().description.toStdString();
    EXPECT_FALSE(write.rows.hasColumns());
}

TEST_F(EmbeddedLimsFile, DamagedFileGivesAClearMessageAndSeedForceReplacesIt) {
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'x'));
    }
    // The -wal and -shm files left by seeding are removed, so only the overwritten main file
    // remains.
    QFile::remove(path + "-wal");
    QFile::remove(path + "-shm");
    TestContext t;
    t.ctx.setConnector(makeLimsConnector());
    // The prefix followed by a path names the database file in the connection string itself.
    t.ctx.setConnectionString(QString::fromLatin1(kEmbeddedLimsPrefix) + path);
    EXPECT_FALSE(t.models.employee().Login("demo1"));
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    // The alert starts with the provider failure number, then two CRLF pairs, then the message
    // that names the damage and the seed command to repair it.
    EXPECT_TRUE(t.dialogs->alerts.first().startsWith("Error[-2147467259]\r\n\r\n"));
    EXPECT_TRUE(t.dialogs->alerts.first().contains("is damaged or is not a database"));
    EXPECT_TRUE(t.dialogs->alerts.first().contains("orvane-admin lims seed --force"));

    QString message;
    // Seeding without --force does not replace an existing file, even a damaged one. With force it
    // does.
    EXPECT_FALSE(seedDemoLims(path, false, &message));
    EXPECT_TRUE(seedDemoLims(path, true, &message)) << message.toStdString();
    // The bench's connection opens the repaired file afresh.
    EXPECT_TRUE(t.models.employee().Login("demo1"));
}

TEST_F(EmbeddedLimsFile, SeedKeepsDataUnlessForcedAndForceRestoresTheDemo) {
    // The store is held through a unique_ptr so it can be closed part-way through the test.
    auto lims = std::make_unique<EmbeddedLims>(path);
    lims->execute("exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = 101, "
                  "@station = 'PC', @action = 'GET'");
    QString message;
    EXPECT_FALSE(seedDemoLims(path, false, &message));
    EXPECT_TRUE(message.contains("--force"));
    // Not under an open store either: the saves it was told are stored would vanish.
    EXPECT_FALSE(seedDemoLims(path, true, &message));
    EXPECT_TRUE(message.contains("is in use by a bench or the training LIMS server"))
        << message.toStdString();
    // The rack change made through the open store is still there after both refusals.
    EXPECT_EQ(lims->db().scalar("SELECT curr_user FROM racks WHERE rack_id = 1003").toInt(), 101);
    lims.reset();
    EXPECT_TRUE(seedDemoLims(path, true, &message)) << message.toStdString();
    EmbeddedLims reopened(path);
    // After a forced seed, the rack has no current user again and the demo's PC racks, at least
    // 10, are back.
    EXPECT_TRUE(reopened.db().scalar("SELECT curr_user FROM racks WHERE rack_id = 1003").isNull());
    EXPECT_GE(
        reopened.db().scalar("SELECT COUNT(*) FROM racks WHERE rack_desc LIKE 'PC RACK%'").toInt(),
        10);
}

TEST(EmbeddedLimsOpen, MissingFolderIsReportedThroughTheRunner) {
    TestContext t;
    t.ctx.setConnector(makeLimsConnector());
    // The folder does not exist, so the file can be neither opened nor made.
    t.ctx.setConnectionString(QString::fromLatin1(kEmbeddedLimsPrefix) +
                              "/nonexistent-folder/lims.sqlite");
    ResultSet rs =
        t.ctx.db().Get_Recordset("exec labrack.dbo.Get_PC_Bath_OldestRack @labcode = 'QTAMIS'");
    // The runner answers no result set and raises exactly one alert saying the file cannot be
    // opened.
    EXPECT_FALSE(rs.hasColumns());
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(t.dialogs->alerts.first().contains("cannot be opened"));
}

// The bench never makes a laboratory of its own: a missing or empty file is reported with how
// to seed it, stays as it was, and no demo password works on it.
TEST(EmbeddedLimsOpen, MissingOrEmptyFileSaysSoAndIsNeverSeeded) {
    // The same checks run on a file that is missing and on one that exists but is empty.
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty file" : "missing file");
        QTemporaryDir dir;
        const QString path = dir.filePath("lims.sqlite");
        // Opening for writing creates a zero-byte file, closed again when the QFile leaves its
        // scope.
        if (empty) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        TestContext t;
        t.ctx.setConnector(makeLimsConnector());
        t.ctx.setConnectionString(QString::fromLatin1(kEmbeddedLimsPrefix) + path);
        EXPECT_FALSE(t.models.employee().Login("super1"));
        EXPECT_FALSE(t.models.employee().Login("demo1"));
        // Each failed login raises its own alert, so two logins make two alerts. The first is
        // checked for its number and wording.
        ASSERT_EQ(t.dialogs->alerts.size(), 2);
        const QString alert = t.dialogs->alerts.first();
        EXPECT_TRUE(alert.startsWith("Error[-2147467259]")) << alert.toStdString();
        EXPECT_TRUE(alert.contains("missing or empty")) << alert.toStdString();
        EXPECT_TRUE(alert.contains("\"orvane-admin lims seed\"")) << alert.toStdString();
        // The file exists afterwards only if the test made it, so the connector created nothing.
        // Its size stays 0 either way.
        EXPECT_EQ(QFileInfo::exists(path), empty);
        EXPECT_EQ(QFileInfo(path).size(), 0);
        // Seeded explicitly, the same connection works.
        QString message;
        // Once the file is seeded, the same connection string logs in without a new connector.
        ASSERT_TRUE(seedDemoLims(path, false, &message)) << message.toStdString();
        EXPECT_TRUE(t.models.employee().Login("demo1"));
    }
}

// The file deleted, cut short or replaced under a running connector: the next statement, and
// every one after it, is a clear LIMS error, never a success that would vanish.
TEST(EmbeddedLimsOpen, FileLostUnderARunningConnectorFailsEveryStatement) {
    struct Case {
        const char* name;
        // fault damages the open file at path. other is a second seeded file that the replace case
        // moves into its place.
        std::function<void(const QString& path, const QString& other)> fault;
        const char* says;
    };
    const Case cases[] = {
        {"deleted", [](const QString& path, const QString&) { QFile::remove(path); },
         "was deleted"},
        {"truncated to nothing",
         [](const QString& path, const QString&) { QFile::resize(path, 0); }, "was cut short"},
        {"truncated by half",
         [](const QString& path, const QString&) {
             // Halving the size cuts the file inside its pages, not just at the end.
             QFile::resize(path, QFileInfo(path).size() / 2);
         },
         "was cut short"},
        {"replaced",
         [](const QString& path, const QString& other) {
             // QFile::rename does not overwrite an existing file, so the open file is removed
             // first.
             QFile::remove(path);
             QFile::rename(other, path);
         },
         "was replaced"},
    };
    const QString acquire = "exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = "
                            "101, @station = 'PARTICLE COUNT', @action = 'GET'";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("lims.sqlite");
        const QString other = dir.filePath("other.sqlite");
        QString message;
        ASSERT_TRUE(seedDemoLims(path, false, &message));
        ASSERT_TRUE(seedDemoLims(other, false, &message));
        TestContext t;
        t.ctx.setConnector(makeLimsConnector());
        t.ctx.setConnectionString(QString::fromLatin1(kEmbeddedLimsPrefix) + path);
        // A login and a change succeed first, so the connector has the file open when the fault
        // strikes.
        ASSERT_TRUE(t.models.employee().Login("demo1"));
        ASSERT_TRUE(t.ctx.db().Exec_Command(acquire, true));

        c.fault(path, other);
        // A change, a login and a read after the fault must each fail.
        EXPECT_FALSE(t.ctx.db().Exec_Command(acquire, true));
        EXPECT_FALSE(t.models.employee().Login("demo1"));
        EXPECT_FALSE(t.ctx.db()
                         .Get_Recordset("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'")
                         .hasColumns());
        // Each of the three statements raises exactly one alert, and each alert names the same
        // fault.
        ASSERT_EQ(t.dialogs->alerts.size(), 3);
        for (const QString& alert : t.dialogs->alerts) {
            EXPECT_TRUE(alert.startsWith("Error[-2147467259]")) << alert.toStdString();
            EXPECT_TRUE(alert.contains(c.says)) << alert.toStdString();
        }
    }
}

} // namespace

namespace {

// Runs a test's fault from inside a statement: a trigger on the bath's rows calls it, so the
// procedure that put the sample into the bath is half-way through when the file goes.
void runFault(sqlite3_context* context, int, sqlite3_value**) {
    (*static_cast<std::function<void()>*>(sqlite3_user_data(context)))();
    sqlite3_result_null(context);
}

} // namespace

// The file deleted, cut short or replaced while a statement runs: the statement finishes on its
// open connection (never closed under it), is answered with the clear error instead of success,
// and so is every statement after it.
TEST(EmbeddedLimsOpen, FileLostWhileAStatementRunsIsAnsweredAsLost) {
    struct Case {
        const char* name;
        std::function<void(const QString& path, const QString& other)> fault;
        const char* says;
    };
    const Case cases[] = {
        {"deleted", [](const QString& path, const QString&) { QFile::remove(path); },
         "was deleted"},
        {"truncated by half",
         [](const QString& path, const QString&) {
             QFile::resize(path, QFileInfo(path).size() / 2);
         },
         "was cut short"},
        {"replaced",
         [](const QString& path, const QString& other) {
             ::rename(qPrintable(other), qPrintable(path));
         },
         "was replaced"},
    };
    // Each case seeds two files, registers the fault on a fresh store and fires it from a trigger
    // during set_PC_Bath.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("lims.sqlite");
        const QString other = dir.filePath("other.sqlite");
        QString message;
        ASSERT_TRUE(seedDemoLims(path, false, &message));
        ASSERT_TRUE(seedDemoLims(other, false, &message));
        EmbeddedLims lims(path);
        // fault captures path, other and the case by reference. It lives until the end of the
        // iteration, as long as the store that calls it.
        std::function<void()> fault = [&] {
            c.fault(path, other);
        };
        // The function is registered on the store's own handle, with &fault as its user data.
        // SQLITE_INNOCUOUS lets SQLite call it from a trigger even when the schema is not trusted.
        ASSERT_EQ(sqlite3_create_function(lims.db().handle(), "test_fault", 0,
                                          SQLITE_UTF8 | SQLITE_INNOCUOUS, &fault, runFault, nullptr,
                                          nullptr),
                  SQLITE_OK);
        // A TEMP trigger lives only in this connection, not in the file, so it still fires after
        // the file is swapped. It fires when set_PC_Bath inserts into batch_details.
        lims.db().script("CREATE TEMP TRIGGER fault_mid_statement AFTER INSERT ON "
                         "main.batch_details BEGIN SELECT test_fault(); END;");

        const StatementOutcome add = lims.execute(
            "exec labrack.dbo.set_PC_Bath @sampleId = '01100645', @extra = 'RD=PC RACK "
            "03RID=1003', @empNum = 101, @position = 1, @instrumentId = 'PC002', @action = 'ADD', "
            "@test = 0");
        // The procedure runs to its end on the open connection, but its answer is one provider
        // failure naming the fault, with no result set.
        ASSERT_EQ(add.errors.size(), 1);
        EXPECT_EQ(add.errors.first().number, LimsErrors::kProviderFailure);
        EXPECT_TRUE(add.errors.first().description.contains(c.says))
            << add.errors.first().description.toStdString();
        EXPECT_FALSE(add.rows.hasColumns());
        // The following read fails for the same reason, so the loss is remembered rather than
        // checked only once.
        const StatementOutcome next =
            lims.execute("exec labrack.dbo.get_pc_history 'QTAMIS', '01100601'");
        ASSERT_EQ(next.errors.size(), 1);
        EXPECT_TRUE(next.errors.first().description.contains(c.says));
    }
}

// A file made smaller by another program's VACUUM (pages handed back to the file system) is
// still whole: the bench goes on with it.
TEST_F(EmbeddedLimsFile, AFileShrunkByVacuumIsNotTakenForOneCutShort) {
    EmbeddedLims lims(path);
    const QString acquire = "exec labrack.dbo.rack_acquisition_upd @rack_id = 1003, @emp_num = "
                            "101, @station = 'PARTICLE COUNT', @action = '%1'";
    // A first change succeeds, so the store has taken the file's current size.
    ASSERT_TRUE(lims.execute(acquire.arg("GET")).errors.isEmpty());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    // run executes on the other connection and stops the test, showing SQLite's message, when a
    // step fails.
    const auto run = [&](const char* sql) {
        ASSERT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(other);
    };
    // 500 blobs of 4000 bytes grow the file by about 2 MB. The TRUNCATE checkpoint copies the WAL
    // into the main file and empties the WAL, so the file's own size shows the growth.
    run("CREATE TABLE filler(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM "
        "n WHERE i < 500) INSERT INTO filler SELECT randomblob(4000) FROM n; "
        "PRAGMA wal_checkpoint(TRUNCATE);");
    const qint64 grown = QFileInfo(path).size();
    // The PUT runs on the grown file, so the store has seen it at its larger size before the
    // shrink.
    ASSERT_TRUE(lims.execute(acquire.arg("PUT")).errors.isEmpty()); // sees the larger file
    // VACUUM hands the filler's pages back and the checkpoint writes that into the main file,
    // leaving it under half its grown size.
    run("DROP TABLE filler; VACUUM; PRAGMA wal_checkpoint(TRUNCATE);");
    sqlite3_close(other);
    ASSERT_LT(QFileInfo(path).size(), grown / 2);

    // The GET on the smaller but whole file must succeed, and the rack again belongs to employee
    // 101.
    const StatementOutcome again = lims.execute(acquire.arg("GET"));
    EXPECT_TRUE(again.errors.isEmpty())
        << (again.errors.isEmpty() ? "" : again.errors.first().description.toStdString());
    EXPECT_EQ(lims.db().scalar("SELECT curr_user FROM racks WHERE rack_id = 1003").toInt(), 101);
}

namespace {

// Found by hand: a text that is no call but names a password was cut after the name in the
// journal, hiding what it changed. A change that would be journaled otherwise than it is does not
// run; every journal entry keeps every word, only quoted literals from the name on are hidden.
TEST(EmbeddedLimsJournal, AStatementThatNamesAPasswordCannotHideFromTheJournal) {
    // runs says whether the statement may run, and journaled is its exact entry. Each quoted
    // literal after a password name becomes '****' and every other word stays. In the first case,
    // status = 'DELETED' follows the name in the comment, so it is journaled as '****'. Such a
    // change is refused, because its entry would not show the value written.
    const struct {
        const char* sql;
        bool runs;
        const char* journaled;
    } cases[] = {
        {"/* validate_password */ update lab.dbo.lab_tracking set status = 'DELETED' where "
         "tracking_id <= 3",
         false,
         "/* validate_password */ update lab.dbo.lab_tracking set status = '****' where "
         "tracking_id <= 3"},
        {"update lab.dbo.lab_tracking set comments = '@UserPassword' where tracking_id = 1 or "
         "1 = 1",
         false, "update lab.dbo.lab_tracking set comments = '****' where tracking_id = 1 or 1 = 1"},
        {"update lab.dbo.lab_tracking set comments = 'PWD=x' where tracking_id = 1", false,
         "update lab.dbo.lab_tracking set comments = 'PWD=****' where tracking_id = 1"},
        {"select tracking_id from lab.dbo.lab_tracking where comments = '@UserPassword' or 1 = 1",
         true, "select tracking_id from lab.dbo.lab_tracking where comments = '****' or 1 = 1"},
        {"select /* validate_password */ tracking_id from lab.dbo.lab_tracking where "
         "comments = 'hunter2' or tracking_id <= 3",
         true,
         "select /* validate_password */ tracking_id from lab.dbo.lab_tracking where "
         "comments = '****' or tracking_id <= 3"},
    };
    // Every row's status and comments joined into one string, so a change to any row shows as a
    // different string.
    const QString everyRow = QStringLiteral(
        "SELECT group_concat(status || '/' || coalesce(comments, ''), ',') FROM lab_tracking");
    for (const auto& c : cases) {
        LimsTestLab lab;
        const QString before = lab.scalar(everyRow).toString();
        const StatementOutcome outcome = lab.run(QString::fromUtf8(c.sql));
        if (c.runs) {
            EXPECT_TRUE(outcome.errors.isEmpty()) << c.sql;
        } else {
            // Each change that names a password is refused with kRefused and writes nothing. The
            // everyRow check below confirms no row changed.
            ASSERT_EQ(outcome.errors.size(), 1) << c.sql;
            EXPECT_EQ(outcome.errors.first().number, LimsErrors::kRefused) << c.sql;
        }
        EXPECT_EQ(lab.scalar(everyRow).toString(), before) << c.sql;
        // Each case writes exactly one entry, and journal(1) answers it as the newest.
        ResultSet journal = lab.lims->journal(1).rows;
        ASSERT_EQ(journal.rowCount(), 1) << c.sql;
        EXPECT_EQ(journal.text("STATEMENT").toStdString(), c.journaled);
        // ERROR is null only for the reads that ran. The refused changes are journaled with their
        // error.
        EXPECT_EQ(journal.isNull("ERROR"), c.runs) << c.sql;
    }
}

} // namespace
