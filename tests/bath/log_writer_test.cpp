#include "bath/LogWriter.h"

#include "bath/CountLogs.h"
#include "bath/TestBench.h"
#include "support/FailingFileWriter.h"
#include "support/TestContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct WriterFixture : ::testing::Test {
    QTemporaryDir dir;
    int failures = 0;
    LogWriter writer{[this] {
        ++failures;
    }};
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // What the bench's wait does, blocking: everything queued so far written, then the failures
    // reported.
    bool waitForWritten(int ms = 5000) {
        const bool done = writer.written()->waitFor(std::chrono::milliseconds(ms));
        writer.reportFailures();
        return done;
    }
};

TEST_F(WriterFixture, LinesReachTheirFilesInOrder) {
    const QString active = path("PC_Active.csv");
    const QString passed = path("PC_STD_Passed.csv");
    writer.append(active, "a1\r\n");
    writer.append(passed, "p1\r\n");
    writer.append(active, "a2\r\n");
    writer.append(active, "a3\r\n");
    waitForWritten();
    EXPECT_FALSE(writer.busy());
    EXPECT_EQ(contents(active), "\r\na1\r\na2\r\na3\r\n");
    EXPECT_EQ(contents(passed), "\r\np1\r\n");
    EXPECT_EQ(failures, 0);
}

TEST_F(WriterFixture, MovedOrDeletedFileIsStartedAfresh) {
    const QString active = path("PC_Active.csv");
    writer.append(active, "first\r\n");
    waitForWritten();
    // Lab IT moves the log away: the kept-open file must not swallow the next line.
    ASSERT_TRUE(QFile::rename(active, path("PC_Active.old")));
    writer.append(active, "second\r\n");
    waitForWritten();
    EXPECT_EQ(contents(path("PC_Active.old")), "\r\nfirst\r\n");
    EXPECT_EQ(contents(active), "\r\nsecond\r\n");
    ASSERT_TRUE(QFile::remove(active));
    writer.append(active, "third\r\n");
    waitForWritten();
    EXPECT_EQ(contents(active), "\r\nthird\r\n");
    EXPECT_EQ(failures, 0);
}

TEST_F(WriterFixture, EachFailedLineIsReportedOnce) {
    const QString missing = "/nonexistent/orvane/logs/PC_Active.csv";
    writer.append(missing, "x\r\n");
    writer.append(missing, "y\r\n");
    writer.append(path("PC_Active.csv"), "z\r\n");
    waitForWritten();
    EXPECT_EQ(failures, 2);
    waitForWritten();
    QCoreApplication::processEvents();
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(contents(path("PC_Active.csv")), "\r\nz\r\n");
}

TEST_F(WriterFixture, FailureReachesTheOwnerThroughItsEventLoop) {
    writer.append("/nonexistent/orvane/logs/PC_Active.csv", "x\r\n");
    QElapsedTimer waited;
    waited.start();
    while (failures == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(failures, 1);
    waitForWritten(); // already reported: not again
    EXPECT_EQ(failures, 1);
}

TEST_F(WriterFixture, FullDiskLosesNoEarlierLine) {
    const QString active = path("PC_Active.csv");
    writer.append(active, "first,\r\n");
    waitForWritten();
    const QByteArray before = contents(active);

    // Room for a few more bytes only: the line fails in part and is taken back out.
    auto full = std::make_shared<FailingFileWriter>(10);
    writer.append(active, QByteArray(200, 'x') + "\r\n", full);
    waitForWritten();

    EXPECT_EQ(failures, 1);
    EXPECT_EQ(contents(active), before);
    full->setRoom(100);
    writer.append(active, "third,\r\n", full);
    waitForWritten();
    EXPECT_EQ(contents(active), before + "third,\r\n");
    EXPECT_EQ(failures, 1);
}

TEST_F(WriterFixture, QueuedLinesAreWrittenBeforeTheWriterGoes) {
    const QString active = path("PC_Active.csv");
    {
        LogWriter shortLived{[] {
        }};
        for (int i = 0; i < 50; ++i)
            shortLived.append(active, QByteArray::number(i) + "\r\n");
    }
    QByteArray expected = "\r\n";
    for (int i = 0; i < 50; ++i)
        expected += QByteArray::number(i) + "\r\n";
    EXPECT_EQ(contents(active), expected);
}

// Polls until the writer has nothing left to write (a disk that answers again).
bool drained(const LogWriter& writer) {
    QElapsedTimer waited;
    waited.start();
    while (writer.busy() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !writer.busy();
}

// A disk that stops answering: a wait given up on is told once, the writer is known to hang
// until it catches up, and the lines follow, in order, when the disk answers.
TEST_F(WriterFixture, HungDiskIsReportedOnceAndWrittenWhenItAnswers) {
    auto disk = std::make_shared<FailingFileWriter>(1 << 20);
    disk->setStalled(true);
    const QString active = path("PC_Active.csv");
    writer.append(active, "first\r\n", disk);
    EXPECT_FALSE(waitForWritten(200));
    EXPECT_FALSE(writer.hangs());
    writer.gaveUp(true);
    EXPECT_TRUE(writer.hangs());
    EXPECT_EQ(failures, 1);
    writer.append(active, "second\r\n", disk);
    EXPECT_FALSE(waitForWritten(100));
    writer.gaveUp(true);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(disk->syncsStarted(), 1);

    disk->setStalled(false);
    ASSERT_TRUE(drained(writer));
    EXPECT_FALSE(writer.hangs());
    EXPECT_TRUE(waitForWritten());
    EXPECT_EQ(contents(active), "\r\nfirst\r\nsecond\r\n");
    EXPECT_EQ(failures, 1);

    // A later hang is reported again; one given up on by hand is not reported at all.
    disk->setStalled(true);
    writer.append(active, "third\r\n", disk);
    EXPECT_FALSE(waitForWritten(100));
    writer.gaveUp(false);
    EXPECT_TRUE(writer.hangs());
    EXPECT_EQ(failures, 1);
    writer.gaveUp(true);
    EXPECT_EQ(failures, 2);
    disk->setStalled(false);
    ASSERT_TRUE(drained(writer));
    EXPECT_EQ(contents(active), "\r\nfirst\r\nsecond\r\nthird\r\n");
}

#ifdef Q_OS_UNIX
// A FIFO in place of the log whose reader goes away: the next line fails (the message once)
// instead of the program ending with SIGPIPE.
TEST_F(WriterFixture, FifoWhoseReaderWentAwayFailsTheLineOnly) {
    const QByteArray fifo = QFile::encodeName(path("PC_Active.csv"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // The writer waits in its open for a reader, which comes and goes at once: the open
    // returns, and the line meets a pipe nobody reads.
    writer.append(path("PC_Active.csv"), "line\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(::open(fifo.constData(), O_RDONLY | O_NONBLOCK));
    EXPECT_TRUE(waitForWritten());
    EXPECT_EQ(failures, 1);
}
#endif

// Jobs run in order with the lines, and written() waits for them too.
TEST_F(WriterFixture, JobsRunInOrderWithTheLines) {
    const QString active = path("PC_Active.csv");
    QStringList seen; // written on the writer thread, read after written() finished
    writer.append(active, "a\r\n");
    writer.perform([&] { seen.append(QString::fromLatin1(contents(active))); });
    writer.append(active, "b\r\n");
    writer.perform([&] { seen.append(QString::fromLatin1(contents(active))); });
    ASSERT_TRUE(waitForWritten());
    EXPECT_EQ(seen, (QStringList{"\r\na\r\n", "\r\na\r\nb\r\n"}));
    // Nothing queued: already written.
    EXPECT_TRUE(writer.written()->isFinished());
}

// The writer's owner may go while the disk hangs (the program ends): it does not wait for ever,
// and the line still reaches the file when the disk answers.
TEST(LogWriterHang, OwnerGoesWhileTheDiskHangs) {
    QTemporaryDir dir;
    const QString active = dir.filePath("PC_Active.csv");
    auto disk = std::make_shared<FailingFileWriter>(1 << 20);
    disk->setStalled(true);
    int failures = 0;
    {
        LogWriter writer([&failures] { ++failures; }, std::chrono::milliseconds(100));
        writer.append(active, "line\r\n", disk);
        QElapsedTimer waited;
        waited.start();
        while (disk->syncsStarted() == 0 && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    disk->setStalled(false);
    QElapsedTimer waited;
    waited.start();
    while (contents(active) != "\r\nline\r\n" && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(contents(active), "\r\nline\r\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(failures, 0); // the owner was gone: nothing reached it
}

// The bench: the count's log lines as before, the message when they cannot be written.
const QString kCheckReport = QStringLiteral(
    "!S\r\n!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,100.00,100.00,"
    "4446,908,51,13,0,0,0,0,20.00,03/26/04,12:05:03,LAB.TECH,22222222,CHECK,,,\r");

TEST(BenchLogs, CheckCountLogsTheRecordInBothLogs) {
    QTemporaryDir dir;
    TestContext t;
    TestBench& bench = t.models.bench();
    bench.logFolder = dir.path();
    bench.run.Current_Task = "CHECK";
    bench.process_data(kCheckReport);
    bench.waitForLogs();
    const QByteArray record =
        "!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,100.00,100.00,"
        "4446,908,51,13,0,0,0,0,20.00,03/26/04,12:05:03,LAB.TECH,22222222,CHECK,,,";
    EXPECT_EQ(contents(dir.filePath("PC_Active.csv")), "\r\n" + record + "\r\n");
    // 4446, 908 and 51 per 20 mL code to 15/13/8, within the default check limits: the record
    // is in the passed log only.
    EXPECT_EQ(bench.h0.value(0), "15/13/8");
    EXPECT_EQ(contents(dir.filePath("PC_STD_Passed.csv")), "\r\n" + record + "\r\n");
    EXPECT_EQ(contents(dir.filePath("PC_STD_Error.csv")), "<missing>");
    EXPECT_TRUE(t.dialogs->alerts.filter("Could not create").isEmpty());
}

TEST(BenchLogs, UnwritableLogShowsTheMessageAndTheCountGoesOn) {
    TestContext t;
    TestBench& bench = t.models.bench();
    bench.logFolder = "/nonexistent/orvane/logs";
    bench.run.Current_Task = "CHECK";
    bench.process_data(kCheckReport);
    // Judged all the same: it passed (its row shown, no rerun asked for).
    EXPECT_EQ(bench.lbl_woHdr, "CHECK");
    EXPECT_EQ(bench.run.Current_Task, "CHECK");
    EXPECT_FALSE(bench.run.RerunRequired);
    bench.waitForLogs();
    // The active log and one standard log: one message each, shown once.
    EXPECT_EQ(t.dialogs->alerts.filter("Could not create PC active log file").size(), 2);
    bench.waitForLogs();
    QCoreApplication::processEvents();
    EXPECT_EQ(t.dialogs->alerts.filter("Could not create PC active log file").size(), 2);
}

} // namespace
