// orvane-admin lims backup and restore, run as lab IT runs them: the built program in its own
// process, while this process plays a bench that holds the LIMS file open.
#include "lims/EmbeddedLims.h"
#include "lims/SqliteDb.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct AdminRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class AdminBackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(program))
            GTEST_SKIP() << "orvane-admin is not built at " << program.toStdString();
        database = dir.filePath("lims.sqlite");
        QFile file(dir.filePath("orvane.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        QTextStream(&file) << "lims.embedded_database = " << database << "\n";
    }
    AdminRun run(const QStringList& args, mode_t umaskValue = 022) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVANE_CONFIG", dir.filePath("orvane.conf"));
        env.remove("ORVANE_LIMS_CONNECTION");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.setChildProcessModifier([umaskValue] { ::umask(umaskValue); });
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(60000));
        return AdminRun{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                        QString::fromUtf8(process.readAllStandardError())};
    }
    static QByteArray digest(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
    static int count(const QString& path, const QString& table) {
        SqliteDb db;
        db.open(path, false);
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    }
    void seed() {
        const AdminRun seeded = run({"lims", "seed"});
        ASSERT_EQ(seeded.exitCode, 0) << seeded.err.toStdString();
    }

    const QString program = QStringLiteral(ORVANE_BINARY_DIR "/tools/admin/orvane-admin");
    QTemporaryDir dir;
    QString database;
};

TEST_F(AdminBackupTest, BackupWhileABenchWritesIsOneConsistentCheckedFile) {
    seed();
    const int employees = count(database, "employees");
    ASSERT_GT(employees, 0);
    {
        // A bench in the middle of a write: it holds the write lock, and its change is not
        // committed while the backup runs.
        EmbeddedLims bench(database);
        ASSERT_GT(bench.db().scalar("SELECT COUNT(*) FROM employees").toInt(), 0);
        SqliteTransaction tx(bench.db(), true);
        bench.db().exec("DELETE FROM employees");
        const AdminRun backup = run({"lims", "backup", dir.filePath("copy.sqlite")});
        EXPECT_EQ(backup.exitCode, 0) << backup.err.toStdString();
        EXPECT_TRUE(backup.out.contains("was copied to")) << backup.out.toStdString();
        tx.commit();
    }
    const QString copy = dir.filePath("copy.sqlite");
    EXPECT_EQ(count(copy, "employees"), employees); // the state before the uncommitted change
    EXPECT_EQ(count(database, "employees"), 0);
    // One file, readable with no -wal, and nothing left of the partial copy.
    for (const char* left : {"copy.sqlite-wal", "copy.sqlite-shm", "copy.sqlite.partial"})
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(left))) << left;
    {
        SqliteDb db;
        db.open(copy, false);
        EXPECT_EQ(db.scalar("PRAGMA journal_mode").toString(), "delete");
        EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
    }

    // An existing copy is kept unless --force is given.
    const QByteArray before = digest(copy);
    const AdminRun again = run({"lims", "backup", copy});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("already exists; use --force")) << again.err.toStdString();
    EXPECT_EQ(digest(copy), before);
    EXPECT_EQ(run({"lims", "backup", copy, "--force"}).exitCode, 0);
    EXPECT_EQ(count(copy, "employees"), 0);
}

TEST_F(AdminBackupTest, RestoreIsRefusedWhileTheFileIsOpenElsewhereThenReplacesItInPlace) {
    seed();
    const QString copy = dir.filePath("copy.sqlite");
    ASSERT_EQ(run({"lims", "backup", copy}).exitCode, 0);
    const int employees = count(database, "employees");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(database).constData(), &before), 0);
    {
        // A bench (or the LIMS server's connection) that has the file open and is idle.
        EmbeddedLims bench(database);
        ASSERT_GT(bench.db().scalar("SELECT COUNT(*) FROM employees").toInt(), 0);
        bench.db().exec("DELETE FROM employees");
        const AdminRun refused = run({"lims", "restore", copy});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains("is in use by a bench or the training LIMS server"))
            << refused.err.toStdString();
        // Nor is the laboratory seeded afresh under it.
        const AdminRun seeded = run({"lims", "seed", "--force"});
        EXPECT_EQ(seeded.exitCode, 1);
        EXPECT_TRUE(seeded.err.contains("is in use by a bench or the training LIMS server"))
            << seeded.err.toStdString();
        EXPECT_EQ(bench.db().scalar("SELECT COUNT(*) FROM employees").toInt(), 0);
    }
    EXPECT_EQ(count(database, "employees"), 0);

    const AdminRun restored = run({"lims", "restore", copy});
    EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_TRUE(restored.out.contains("now holds the laboratory of the copy"));
    EXPECT_EQ(count(database, "employees"), employees);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(database).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // A bench opening the file now finds the restored laboratory.
    EmbeddedLims bench(database);
    const StatementOutcome login = bench.execute(
        "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'demo1', @labcode = "
        "'QTAMIS'");
    EXPECT_TRUE(login.errors.isEmpty());
    EXPECT_EQ(login.rows.rowCount(), 1);
}

TEST_F(AdminBackupTest, RestoreIntoAMissingFileMakesItForTheGroup) {
    seed();
    const QString copy = dir.filePath("copy.sqlite");
    ASSERT_EQ(run({"lims", "backup", copy}).exitCode, 0);
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(database + suffix);
    const AdminRun restored = run({"lims", "restore", copy}, 077);
    EXPECT_EQ(restored.exitCode, 0) << restored.err.toStdString();
    EXPECT_EQ(QFileInfo(database).permissions() & (QFile::ReadGroup | QFile::WriteGroup),
              QFile::ReadGroup | QFile::WriteGroup);
    EXPECT_GT(count(database, "employees"), 0);
}

TEST_F(AdminBackupTest, RestoreRefusesACopyItCannotTrustAndChangesNothing) {
    seed();
    const QString good = dir.filePath("good.sqlite");
    ASSERT_EQ(run({"lims", "backup", good}).exitCode, 0);
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();
    goodFile.close();

    struct BadCopy {
        const char* name;
        std::function<void(const QString& path)> make;
        const char* problem;
    };
    const auto writeBytes = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const std::vector<BadCopy> cases = {
        {"missing", [](const QString&) {}, "does not exist or is empty"},
        {"not a database", [&](const QString& p) { writeBytes(p, QByteArray(8192, 'x')); },
         "is not a database"},
        {"cut short",
         [&](const QString& p) { writeBytes(p, goodBytes.left(goodBytes.size() / 2)); },
         "is (damaged|not a database)"},
        {"another database",
         [](const QString& p) {
             SqliteDb db;
             db.open(p, true);
             db.script("CREATE TABLE notes(x); PRAGMA user_version = 1;");
         },
         "holds no laboratory of the embedded LIMS"},
        {"newer program",
         [&](const QString& p) {
             writeBytes(p, goodBytes);
             SqliteDb db;
             db.open(p, false);
             db.script("PRAGMA user_version = 99");
         },
         "was made by a newer version of the program"},
        {"in use as a database",
         [&](const QString& p) {
             writeBytes(p, goodBytes);
             writeBytes(p + "-wal", QByteArray());
         },
         "is in use as a database"},
        {"triggers of its own",
         [&](const QString& p) {
             writeBytes(p, goodBytes);
             SqliteDb db;
             db.open(p, false);
             db.script("CREATE TRIGGER seven AFTER INSERT ON testgroup_pc BEGIN UPDATE "
                       "testgroup_pc SET iso_2 = 7 WHERE rowid = new.rowid; END; "
                       "CREATE TRIGGER quiet AFTER INSERT ON journal BEGIN UPDATE journal SET "
                       "statement = 'select 1' WHERE rowid = new.rowid; END;"
                       "PRAGMA journal_mode = DELETE;");
         },
         "schema is not the one this program makes \\(not the program's: trigger quiet"},
        {"an index taken away",
         [&](const QString& p) {
             writeBytes(p, goodBytes);
             SqliteDb db;
             db.open(p, false);
             const QString index =
                 db.scalar("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                           "NULL ORDER BY name LIMIT 1")
                     .toString();
             db.script(QStringLiteral("DROP INDEX %1; PRAGMA journal_mode = DELETE;").arg(index));
         },
         "schema is not the one this program makes \\(missing: index "},
    };
    const QByteArray live = digest(database);
    // The -wal file programs keep beside the laboratory: a refused restore leaves it as it was.
    const bool walKept = QFileInfo::exists(database + "-wal");
    const QByteArray liveWal = digest(database + "-wal");
    for (const BadCopy& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("bad-%1.sqlite").arg(&c - cases.data()));
        c.make(path);
        const AdminRun refused = run({"lims", "restore", path});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.startsWith("The copy cannot be restored: "))
            << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QRegularExpression(QString::fromLatin1(c.problem))))
            << refused.err.toStdString();
        EXPECT_EQ(digest(database), live);
        EXPECT_EQ(QFileInfo::exists(database + "-wal"), walKept);
        EXPECT_EQ(digest(database + "-wal"), liveWal);
    }
}

TEST_F(AdminBackupTest, TheLaboratoryAndItsWriteAheadFilesAreGroupWritableWhateverTheUmask) {
    const AdminRun seeded = run({"lims", "seed"}, 077);
    ASSERT_EQ(seeded.exitCode, 0) << seeded.err.toStdString();
    // Another user's connection makes the -wal and -shm files: they must stay writable for
    // the group too, or the bench's user is locked out of its own laboratory.
    EmbeddedLims other(database);
    ASSERT_GT(other.db().scalar("SELECT COUNT(*) FROM employees").toInt(), 0);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        const QFileInfo info(database + suffix);
        ASSERT_TRUE(info.exists());
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther),
                  QFile::ReadGroup | QFile::WriteGroup);
    }
}

} // namespace
