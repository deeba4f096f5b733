#include "bath/CountLogs.h"

#include "iso/IsoCoding.h"
#include "support/FailingFileWriter.h"
#include "support/TestContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

const QString kReport = QStringLiteral(
    "!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,100.00,100.00,"
    "4446,908,51,13,0,0,0,0,20.00,03/26/04,12:05:03,LAB.TECH,22222222,CHECK,,ISO Code: 13/9,");

TEST(CountLogs, LinesAreTheRecordsJoinedWithCrLf) {
    // The line is the record's fields joined again, so it equals the record.
    const QString records[] = {kReport, "a,b,c,", "a,b,c"};
    QTemporaryDir dir;
    TestContext t;
    QByteArray expected = "\r\n"; // a new log starts with an empty line
    for (const QString& record : records) {
        const QString line = codeCounterRecord(record).fields.join(',');
        EXPECT_EQ(line, record);
        EXPECT_TRUE(Write_Active_Log(t.ctx, line, dir.path()));
        expected += record.toLatin1() + "\r\n";
    }
    EXPECT_EQ(contents(dir.filePath("PC_Active.csv")), expected);
    EXPECT_FALSE(QFile::exists(dir.filePath("PC_STD_Passed.csv")));
    EXPECT_FALSE(QFile::exists(dir.filePath("PC_STD_Error.csv")));
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

TEST(CountLogs, StandardLogsByOutcome) {
    QTemporaryDir dir;
    TestContext t;
    EXPECT_TRUE(Write_Standard_Log(t.ctx, true, "passed 1,", dir.path()));
    EXPECT_TRUE(Write_Standard_Log(t.ctx, false, "failed 1,", dir.path()));
    EXPECT_TRUE(Write_Standard_Log(t.ctx, true, "passed 2,", dir.path()));
    EXPECT_EQ(contents(dir.filePath("PC_STD_Passed.csv")), "\r\npassed 1,\r\npassed 2,\r\n");
    EXPECT_EQ(contents(dir.filePath("PC_STD_Error.csv")), "\r\nfailed 1,\r\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("PC_Active.csv")));
}

TEST(CountLogs, ExistingFileIsAppendedTo) {
    QTemporaryDir dir;
    TestContext t;
    {
        QFile file(dir.filePath("PC_Active.csv"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier\r\n");
    }
    EXPECT_TRUE(Write_Active_Log(t.ctx, "next,", dir.path()));
    EXPECT_EQ(contents(dir.filePath("PC_Active.csv")), "earlier\r\nnext,\r\n");
}

TEST(CountLogs, NothingInDebugModeOrForAnEmptyLine) {
    QTemporaryDir dir;
    TestContext t;
    EXPECT_FALSE(Write_Active_Log(t.ctx, "", dir.path()));
    t.ctx.setDebugMode(true);
    EXPECT_FALSE(Write_Active_Log(t.ctx, kReport, dir.path()));
    EXPECT_FALSE(Write_Standard_Log(t.ctx, true, kReport, dir.path()));
    EXPECT_FALSE(Write_Standard_Log(t.ctx, false, kReport, dir.path()));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

TEST(CountLogs, DefaultFolderIsTheCurrentFolder) {
    QTemporaryDir dir;
    TestContext t;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const bool written = Write_Active_Log(t.ctx, "here,");
    QDir::setCurrent(before);
    EXPECT_TRUE(written);
    EXPECT_EQ(contents(dir.filePath("PC_Active.csv")), "\r\nhere,\r\n");
}

TEST(CountLogs, UnwritableFolderShowsTheMessageAndGoesOn) {
    TestContext t;
    const QString missing = "/nonexistent/orvane/logs";
    EXPECT_FALSE(Write_Active_Log(t.ctx, kReport, missing));
    EXPECT_FALSE(Write_Standard_Log(t.ctx, true, kReport, missing));
    EXPECT_FALSE(Write_Standard_Log(t.ctx, false, kReport, missing));
    EXPECT_EQ(t.dialogs->alerts, QStringList(3, "Could not create PC active log file"));

    // A log that is a directory cannot be opened either.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("PC_Active.csv"));
    EXPECT_FALSE(Write_Active_Log(t.ctx, kReport, dir.path()));
    EXPECT_EQ(t.dialogs->alerts.size(), 4);
}

TEST(CountLogs, FullDiskLosesNoEarlierLine) {
    // Room for so many more bytes only: the 202-byte line fits in part at most.
    for (const qint64 room : {0, 1, 10, 200, 201}) {
        QTemporaryDir dir;
        TestContext t;
        const QString path = dir.filePath("PC_Active.csv");
        ASSERT_TRUE(Write_Active_Log(t.ctx, "first,", dir.path()));
        ASSERT_TRUE(Write_Active_Log(t.ctx, "second,", dir.path()));
        const QByteArray before = contents(path);

        auto disk = std::make_shared<FailingFileWriter>(room);
        t.ctx.setFiles(disk);
        EXPECT_FALSE(Write_Active_Log(t.ctx, QString(200, 'x'), dir.path())) << room;
        EXPECT_EQ(disk->room(), 0) << room; // the line was tried, not refused up front
        EXPECT_EQ(t.dialogs->alerts, QStringList{"Could not create PC active log file"}) << room;
        EXPECT_EQ(contents(path), before) << room;

        // With room again, the next line follows the earlier ones cleanly.
        disk->setRoom(1000);
        EXPECT_TRUE(Write_Active_Log(t.ctx, "third,", dir.path())) << room;
        EXPECT_EQ(contents(path), before + "third,\r\n") << room;
    }
}

TEST(CountLogs, ALineThatFitsExactlyIsWritten) {
    QTemporaryDir dir;
    TestContext t;
    // A new log: its empty first line and the record, 2 + 8 bytes.
    auto disk = std::make_shared<FailingFileWriter>(10);
    t.ctx.setFiles(disk);
    EXPECT_TRUE(Write_Standard_Log(t.ctx, true, "passed", dir.path()));
    EXPECT_EQ(contents(dir.filePath("PC_STD_Passed.csv")), "\r\npassed\r\n");
    EXPECT_EQ(disk->room(), 0);
    EXPECT_FALSE(Write_Standard_Log(t.ctx, true, "more", dir.path()));
    EXPECT_EQ(contents(dir.filePath("PC_STD_Passed.csv")), "\r\npassed\r\n");
}

} // namespace
