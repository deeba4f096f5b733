// Employee passwords in the embedded LIMS: slow hashes under one setting per laboratory, hashes
// of the older kind still accepted and replaced at the next right password, and files that
// other users cannot read.
#include "lims/LimsBackup.h"
#include "lims/LimsPasswords.h"
#include "lims/LimsTestLab.h"

#include <QFile>
#include <QSet>
#include <sys/stat.h>

namespace {

QString loginStatement(const QString& password) {
    return QStringLiteral("exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = "
                          "'%1', @labcode = 'QTAMIS'")
        .arg(password);
}

// The employee number the password logs in as; 0 for none.
int loggedInAs(LimsTestLab& lab, const QString& password) {
    ResultSet rs = lab.rows(loginStatement(password));
    return rs.atEnd() ? 0 : rs.value(QStringLiteral("EMP_NUM")).toInt();
}

QString storedHash(LimsTestLab& lab, int empNum) {
    return lab.scalar("SELECT password_hash FROM employees WHERE emp_num = ?1", {empNum})
        .toString();
}

void giveOlderHash(LimsTestLab& lab, int empNum, const QString& password) {
    const QString salt = limsNewSalt();
    lab.lims->db().exec("UPDATE employees SET password_salt = ?1, password_hash = ?2 WHERE "
                        "emp_num = ?3",
                        {salt, limsPasswordHash(salt, password), empNum});
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(EmbeddedLimsPasswords, SlowHashesUnderOneSettingOfTheLaboratory) {
    LimsTestLab lab;
    QSet<QString> settings;
    ResultSet stored = lab.lims->db().query(
        "SELECT password_salt, password_hash FROM employees WHERE lab_code = 'QTAMIS'");
    int rows = 0;
    for (; !stored.atEnd(); stored.moveNext(), ++rows) {
        const QString hash = stored.text(QStringLiteral("password_hash"));
        EXPECT_TRUE(limspasswords::isSlow(hash)) << hash.toStdString();
        EXPECT_TRUE(stored.value(QStringLiteral("password_salt")).isNull());
        settings.insert(limspasswords::settingOf(hash));
    }
    EXPECT_GE(rows, 5);
    EXPECT_EQ(settings.size(), 1);
    EXPECT_EQ(loggedInAs(lab, "demo2"), 102);
    EXPECT_EQ(loggedInAs(lab, "super1"), 201);
    for (const char* wrong : {"demo", "demo2 ", "DEMO2", "demo4" /* dismissed */})
        EXPECT_EQ(loggedInAs(lab, wrong), 0) << wrong;
    // A hash of the same password under another setting differs: the salt is in use.
    const QString other = limspasswords::hash("demo2", limspasswords::newSetting());
    EXPECT_FALSE(limspasswords::sameHash(other, storedHash(lab, 102)));
    EXPECT_TRUE(limspasswords::sameHash(limspasswords::hash("demo2", storedHash(lab, 102)),
                                        storedHash(lab, 102)));
}

// An older hash logs in and is replaced by a slow one under the laboratory's setting; a wrong
// password changes nothing. A laboratory with older hashes only gets a setting of its own at
// the first replacement, and the next replacement shares it.
TEST(EmbeddedLimsPasswords, AnOlderHashIsReplacedAtTheNextRightPassword) {
    LimsTestLab lab;
    const QString labSetting = limspasswords::settingOf(storedHash(lab, 101));
    giveOlderHash(lab, 102, "demo2");
    const QString older = storedHash(lab, 102);
    EXPECT_EQ(loggedInAs(lab, "wrong"), 0);
    EXPECT_EQ(storedHash(lab, 102), older);
    EXPECT_EQ(loggedInAs(lab, "demo2"), 102);
    const QString upgraded = storedHash(lab, 102);
    EXPECT_TRUE(limspasswords::isSlow(upgraded)) << upgraded.toStdString();
    EXPECT_EQ(limspasswords::settingOf(upgraded), labSetting);
    EXPECT_TRUE(lab.scalar("SELECT password_salt FROM employees WHERE emp_num = 102").isNull());
    EXPECT_EQ(loggedInAs(lab, "demo2"), 102);

    // Every employee, dismissed ones too, with a hash of the older kind.
    lab.lims->db().exec("UPDATE employees SET password_salt = 's', password_hash = ?1",
                        {limsPasswordHash("s", "unknown")});
    giveOlderHash(lab, 103, "demo3");
    giveOlderHash(lab, 202, "super2");
    EXPECT_EQ(loggedInAs(lab, "demo3"), 103);
    EXPECT_EQ(loggedInAs(lab, "super2"), 202);
    const QString fresh = limspasswords::settingOf(storedHash(lab, 103));
    EXPECT_FALSE(fresh.isEmpty());
    EXPECT_NE(fresh, labSetting);
    EXPECT_EQ(limspasswords::settingOf(storedHash(lab, 202)), fresh);
    EXPECT_FALSE(limspasswords::isSlow(storedHash(lab, 101)));
    EXPECT_EQ(loggedInAs(lab, "demo1"), 0);
}

// Whatever the umask, a laboratory's file is not readable by other users, nor is a copy of it;
// a file made before this rule loses what others could do when it is opened.
TEST(EmbeddedLimsPasswords, LaboratoryFilesAndCopiesAreKeptFromOtherUsers) {
    const mode_t umaskBefore = ::umask(022);
    QTemporaryDir dir;
    const QString path = dir.filePath("lims.sqlite");
    QString message;
    const bool seeded = seedDemoLims(path, false, &message);
    const QString copy = dir.filePath("copy.sqlite");
    const bool copied = backupEmbeddedLims(path, copy, false, &message);
    ::umask(umaskBefore);
    ASSERT_TRUE(seeded) << message.toStdString();
    ASSERT_TRUE(copied) << message.toStdString();
    EXPECT_EQ(modeOf(path), mode_t(0660));
    EXPECT_EQ(modeOf(copy), mode_t(0640));

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    EmbeddedLims bench(path);
    EXPECT_TRUE(bench.execute(loginStatement("demo1")).errors.isEmpty());
    EXPECT_EQ(modeOf(path), mode_t(0660));
    EXPECT_EQ(modeOf(path + "-wal") & 0007, mode_t(0));
}

} // namespace
