// The count logs the bench makes in the shared folder are writable for its group whatever the
// umask; a log that exists keeps the mode lab IT gave it.
#include "db/FileWriter.h"
#include "db/StatementLog.h"
#include "support/ScriptedConnector.h"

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

// A group member could plant a link under a log's name in the shared folder: the bench's files
// (count logs, the statement log) are never written through one, nor cut back through one.
TEST(BenchFiles, NeverWrittenThroughALinkAndMadeGroupWritable) {
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString log = dir.filePath("PC_Active.csv");
    ASSERT_TRUE(QFile::link(victim, log));
    DiskFileWriter writer;
    EXPECT_EQ(writer.openAppend(log, nullptr), nullptr);
    EXPECT_FALSE(writer.resize(log, 0));

    auto scripted = std::make_shared<ScriptedConnector>();
    const QString statements = dir.filePath("statements.log");
    ASSERT_TRUE(QFile::link(victim, statements));
    auto logged = withStatementLog(scripted, statements, nullptr);
    ConnectionRequest request;
    logged->execute(request, "select 1 as ALIVE");
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");

    // Made by the bench, the statement log is group-writable whatever the umask.
    ASSERT_TRUE(QFile::remove(statements));
    const mode_t before = ::umask(077);
    logged = withStatementLog(scripted, statements, nullptr);
    logged->execute(request, "select 1 as ALIVE");
    ::umask(before);
    EXPECT_EQ(modeOf(statements), mode_t(0660));
}

} // namespace
