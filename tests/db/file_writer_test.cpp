// The count logs the bench makes in the shared folder are writable for its group whatever the
// umask; a log that exists keeps the mode lab IT gave it.
#include "db/FileWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(DiskFileWriter, ANewLogIsGroupWritableWhateverTheUmaskAndAnOldOneKeepsItsMode) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString made = dir.filePath("PC_Active.csv");
    const QString old = dir.filePath("PC_STD_Passed.csv");
    {
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0600), 0);
    const mode_t before = ::umask(077);
    DiskFileWriter writer;
    bool existed = true;
    const bool opened = writer.openAppend(made, &existed) != nullptr;
    const bool reopened = writer.openAppend(old, nullptr) != nullptr;
    ::umask(before);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(existed);
    EXPECT_EQ(modeOf(made), mode_t(0660));
    EXPECT_EQ(modeOf(old), mode_t(0600));
}

} // namespace
