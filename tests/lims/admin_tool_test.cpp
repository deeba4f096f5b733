// orvane-admin lims, run as lab IT runs it: the built program with an installation file.
#include "db/OdbcTestSetup.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

struct AdminRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class AdminToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = QStringLiteral(ORVANE_BINARY_DIR) + "/tools/admin/orvane-admin";
        if (!QFile::exists(program))
            GTEST_SKIP() << "orvane-admin is not built at " << program.toStdString();
        database = dir.filePath("lims.sqlite");
        writeConfig(QString());
    }
    void writeConfig(const QString& connection) {
        QFile file(dir.filePath("orvane.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        QTextStream(&file) << "# test installation\nlims.embedded_database = " << database << "\n"
                           << "lims.connection = " << connection << "\n";
    }
    AdminRun run(const QStringList& args, const QProcessEnvironment& extra = {}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVANE_CONFIG", dir.filePath("orvane.conf"));
        env.remove("ORVANE_LIMS_CONNECTION");
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(30000));
        return AdminRun{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                        QString::fromUtf8(process.readAllStandardError())};
    }

    QTemporaryDir dir;
    QString program;
    QString database;
};

TEST_F(AdminToolTest, SeedExecAndJournalAgainstTheEmbeddedLims) {
    AdminRun seed = run({"lims", "seed"});
    EXPECT_EQ(seed.exitCode, 0) << seed.err.toStdString();
    EXPECT_TRUE(seed.out.contains("Anna Berger (demo1)"));
    EXPECT_EQ(run({"lims", "seed"}).exitCode, 1); // data kept without --force
    EXPECT_EQ(run({"lims", "seed", "--force"}).exitCode, 0);

    AdminRun table = run({"lims", "exec",
                          "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = "
                          "'demo1', @labcode = 'QTAMIS'"});
    EXPECT_EQ(table.exitCode, 0) << table.err.toStdString();
    EXPECT_TRUE(table.err.contains("LIMS: embedded LIMS " + database));
    const QStringList lines = table.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << table.out.toStdString();
    EXPECT_EQ(lines[0], "EMP_NUM | ISADMIN | FIRSTNAME | LASTNAME | Qvo_Func");
    EXPECT_EQ(lines[2], "101     | 0       | Anna      | Berger   | PC");
    EXPECT_EQ(lines[3], "(1 row)");

    AdminRun csv = run({"lims", "exec", "--csv",
                        "select * from sop.dbo.documents (nolock) where charindex('PrtCount;', "
                        "Test_Group) > 0"});
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.out, "DOC_ID,DOC_TYPE,TITLE,Test_Group\n"
                       "LWI-PC-001,pdf,Particle count by automatic counter,PrtCount;PC;\n");

    AdminRun failed = run({"lims", "exec", "exec lab.dbo.no_such_proc"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains("Error[2812]"));
    EXPECT_TRUE(failed.err.contains("Could not find stored procedure 'lab.dbo.no_such_proc'."));

    AdminRun journal = run({"lims", "journal"});
    EXPECT_EQ(journal.exitCode, 0);
    EXPECT_TRUE(journal.out.contains("@UserPassword = '****'"));
    EXPECT_FALSE(journal.out.contains("demo1"));
    EXPECT_TRUE(journal.out.contains("Error[2812] Could not find stored procedure"));

    EXPECT_EQ(run({"lims"}).exitCode, 2);
    EXPECT_EQ(run({"lims", "exec"}).exitCode, 2);
}

TEST_F(AdminToolTest, ExecThroughOdbcWithoutShowingThePassword) {
    if (OdbcTestSetup::driverPath().isEmpty())
        GTEST_SKIP() << "the SQLite ODBC driver (Debian package libsqliteodbc) is not installed";
    ASSERT_TRUE(OdbcTestSetup::instance().ready());
    writeConfig("DSN=orvane_test;UID=lab;PWD=t0p-s3cret");
    QProcessEnvironment env;
    env.insert("ODBCSYSINI", OdbcTestSetup::instance().folder());
    env.insert("ODBCINI", OdbcTestSetup::instance().folder() + "/odbc.ini");
    // The SQLite driver's installer library is unloaded with the driver when the tool's connection
    // closes, taking the names of its frames along: under the sanitizers, full stacks let the leak
    // suppression find the driver below them.
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS",
                   qEnvironmentVariable("ASAN_OPTIONS") + ":fast_unwind_on_malloc=0");
    AdminRun rows =
        run({"lims", "exec", "--csv", "select EMP_NUM, NOTE from staff order by EMP_NUM"}, env);
    EXPECT_EQ(rows.exitCode, 0) << rows.err.toStdString();
    EXPECT_EQ(rows.out, QString::fromUtf8("EMP_NUM,NOTE\n101,NULL\n102,paßwort ✓\n"));
    EXPECT_TRUE(rows.err.contains("PWD=****"));
    EXPECT_FALSE(rows.err.contains("t0p-s3cret"));

    writeConfig("DSN=no_such_source;PWD=t0p-s3cret");
    AdminRun missing = run({"lims", "exec", "select 1"}, env);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("Data source name not found"));
    EXPECT_FALSE(missing.err.contains("t0p-s3cret"));
    EXPECT_FALSE(missing.out.contains("t0p-s3cret"));

    // A driver that cannot be loaded: the statement did not run, whatever the diagnostics say.
    writeConfig("Driver={Nope};Database=x");
    AdminRun noDriver = run({"lims", "exec", "update staff set NOTE = NOTE"}, env);
    EXPECT_EQ(noDriver.exitCode, 1) << noDriver.out.toStdString();
    EXPECT_FALSE(noDriver.out.contains("The statement ran"));
}

// Found by hand: the tool printed a password that stood inside another value's braces.
TEST_F(AdminToolTest, AMalformedConnectionStringIsNamedSoAndItsPasswordNotShown) {
    for (const char* connection :
         {"Driver={FreeTDS;Server=lims.invalid;UID=u;PWD=t0p-s3cret",
          "Driver={Nope};Server=lims.invalid;Description={x;PWD=t0p-s3cret};UID=u"}) {
        writeConfig(QString::fromLatin1(connection));
        AdminRun exec = run({"lims", "exec", "select 1"});
        EXPECT_NE(exec.exitCode, 0);
        EXPECT_TRUE(exec.err.contains("LIMS: ")) << exec.err.toStdString();
        EXPECT_TRUE(exec.err.contains("malformed")) << exec.err.toStdString();
        EXPECT_FALSE(exec.err.contains("t0p-s3cret")) << exec.err.toStdString();
        EXPECT_FALSE(exec.out.contains("t0p-s3cret")) << exec.out.toStdString();
    }
}

} // namespace
