#include "BenchFixture.h"
#include "counter/CounterLink.h"

#include <QTimer>

namespace {

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Polls until the file reads as expected (a disk that answers again) or five seconds pass.
QString waitForText(const QString& path, const QString& expected) {
    QElapsedTimer waited;
    waited.start();
    while (fileText(path) != expected && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return fileText(path);
}

// Each count's log line is on disk when its save reaches the LIMS: a stop in between leaves no
// stored count without its line. The disk is slow to sync (a moment's stall each count).
TEST_F(BenchFixture, CountsLogLineIsOnDiskBeforeItsSave) {
    auto disk = std::make_shared<FailingFileWriter>(1 << 20);
    t.ctx.setFiles(disk);
    load();
    QList<int> syncedAtSave;
    lims.onSave = [&] {
        syncedAtSave.append(disk->syncsDone());
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QString lab = QStringLiteral("011006%1").arg(10 + i);
        bench.SamplesSinceCheck = 3;
        lims.holdsCount = false;
        ASSERT_TRUE(addSample(2, lab));
        actions->count(counterReport(kSample, 1, QString(), lab));
        t.dialogs->setNextAnswer(AnswerNo);
        disk->setStalled(true);
        std::thread release([&disk] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            disk->setStalled(false);
        });
        bench.img_bath_Click(2);
        release.join();
        ASSERT_EQ(syncedAtSave.size(), i + 1);
        EXPECT_EQ(syncedAtSave.last(), i + 1);
    }
    EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << t.dialogs->alerts.join("|").toStdString();
}

// A log disk that stops answering keeps the count from the LIMS: the save waits for its line
// and its pending file in the wait window, and Stop waiting leaves the count NOT SAVED. The
// disk answers later: both are written, and the count is sent once at the next touch.
TEST_F(BenchFixture, StalledLogDiskKeepsTheCountNotSavedUntilItAnswers) {
    auto disk = std::make_shared<FailingFileWriter>(1 << 20);
    t.ctx.setFiles(disk);
    t.ctx.config().set("wait.show_after_ms", "0");
    t.ctx.config().set("wait.offer_stop_after", "0");
    t.dialogs->stopWhenOffered = true;
    load();
    bench.SamplesSinceCheck = 3;
    ASSERT_TRUE(addSample(2, "01100663"));
    disk->setStalled(true);
    const QString report = counterReport(kSample, 1, QString(), "01100663");
    actions->count(report);
    bench.img_bath_Click(2);
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").isEmpty());
    ASSERT_FALSE(t.dialogs->waitViews.isEmpty());
    EXPECT_EQ(t.dialogs->waitViews.last().what, "Writing the count log…");
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(t.dialogs->alerts[0].startsWith("The count of sample 01100663 was not saved."));
    EXPECT_TRUE(t.dialogs->alerts[0].contains("disk")) << t.dialogs->alerts[0].toStdString();
    EXPECT_TRUE(bench.bath[2].unsaved);
    EXPECT_EQ(bench.bath[2].inBathCaption, "NOT SAVED");

    // The next count does not wait for the disk again while it hangs.
    const int waitsBefore = t.dialogs->waitsBegun;
    EXPECT_FALSE(bench.waitForLogs());
    EXPECT_EQ(t.dialogs->waitsBegun, waitsBefore);

    disk->setStalled(false);
    const QString expected = "\r\n" + report + "\r\n";
    EXPECT_EQ(waitForText(dir.filePath("PC_Active.csv"), expected), expected);
    // The pending file follows the line.
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(dir.filePath("PC_Unsaved_01100663.txt")) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(fileText(dir.filePath("PC_Unsaved_01100663.txt")).startsWith("lab=01100663"));

    // Send again: read back (not held), sent once, then the rerun question.
    t.dialogs->stopWhenOffered = false;
    t.dialogs->setNextAnswer(AnswerYes); // send it again
    t.dialogs->setNextAnswer(AnswerNo);  // no rerun
    bench.img_bath_Click(2);
    EXPECT_EQ(statementsLike("exec Lab.dbo.import_PC002").size(), 1);
    EXPECT_EQ(lims.countsStored, 1);
    EXPECT_TRUE(bench.bath[2].isFree());
    EXPECT_TRUE(bench.waitForLogs());
    EXPECT_FALSE(QFile::exists(dir.filePath("PC_Unsaved_01100663.txt")));
    EXPECT_TRUE(t.dialogs->alerts.filter("Could not create").isEmpty());
}

#ifdef Q_OS_UNIX
// A FIFO in place of the active log: opening it for writing waits for a reader that never
// comes. The wait runs out at its bound (the interface turning all along), the count stays NOT
// SAVED, and a reader at last gets the line.
TEST_F(BenchFixture, FifoInPlaceOfTheLogDoesNotFreezeTheBench) {
    const QByteArray fifo = QFile::encodeName(dir.filePath("PC_Active.csv"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    t.ctx.config().set("wait.limit", "1");
    load();
    bench.SamplesSinceCheck = 3;
    ASSERT_TRUE(addSample(2, "01100663"));
    const QString report = counterReport(kSample, 1, QString(), "01100663");
    actions->count(report);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    bench.img_bath_Click(2);
    ticker.stop();
    // The event loop turned while the bench waited for the disk.
    EXPECT_GE(ticks, 5);
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").isEmpty());
    ASSERT_FALSE(t.dialogs->alerts.isEmpty());
    EXPECT_TRUE(t.dialogs->alerts.last().startsWith("The count of sample 01100663 was not saved."));
    EXPECT_TRUE(bench.bath[2].unsaved);

    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    QByteArray received;
    QElapsedTimer waited;
    waited.start();
    while (!received.contains(report.toLatin1()) && waited.elapsed() < 5000) {
        char buffer[4096];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, n);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ::close(reader);
    EXPECT_TRUE(received.contains(report.toLatin1() + "\r\n")) << received.toStdString();
}
#endif

#ifdef Q_OS_UNIX
// The check record is read at load off the interface thread: a log that does not answer (a
// FIFO nobody writes) gives a load that ends at the wait's bound, without its chart notices.
TEST_F(BenchFixture, LoadDoesNotHangOnACheckLogThatDoesNotAnswer) {
    const QByteArray fifo = QFile::encodeName(dir.filePath("PC_STD_Passed.csv"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    t.ctx.config().set("wait.limit", "1");
    load();
    ASSERT_FALSE(t.dialogs->waitViews.isEmpty());
    EXPECT_EQ(t.dialogs->waitViews.last().what, "Reading the check record…");
    EXPECT_TRUE(bench.checkNotices.isEmpty());
    // Something writes to it at last: the read ends and the writer catches up.
    const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ::close(writer);
    QElapsedTimer waited;
    waited.start();
    while (bench.waitForLogs() == false && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(bench.waitForLogs());
}
#endif

// The counter's line is the session's: a report that arrives while no counter window is open
// (a count left running, a counter that ignores the halt) is written to the count log when it
// arrives, and judged never.
TEST_F(BenchFixture, ReportBetweenCountsIsLoggedWhenItArrives) {
    load();
    const QString stray = counterReport({9000, 9000, 9000, 0, 0, 0}, 1, QString(), "01100999");
    bench.counterLink().receive(stray.toLatin1() + "\r\n");
    EXPECT_TRUE(bench.waitForLogs());
    EXPECT_EQ(fileText(dir.filePath("PC_Active.csv")), "\r\n" + stray + "\r\n");
    EXPECT_TRUE(statementsLike("exec Lab.dbo.import_PC002").isEmpty());
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

TEST_F(BenchFixture, StrayReportsAreLoggedNotJudged) {
    load();
    bench.SamplesSinceCheck = 3;
    addSample(2, "01100663");
    const QString stray = counterReport({9000, 9000, 9000, 0, 0, 0}, 1, QString(), "01100999");
    const QString own = counterReport(kSample, 1, QString(), "01100663");
    actions->count(own, false, {stray});
    t.dialogs->setNextAnswer(AnswerNo);
    bench.img_bath_Click(2);
    const QStringList saves = statementsLike("exec Lab.dbo.import_PC002");
    ASSERT_EQ(saves.size(), 1);
    EXPECT_TRUE(saves[0].contains("@pc2m = '1000'")) << saves[0].toStdString();
    bench.waitForLogs();
    QFile log(dir.filePath("PC_Active.csv"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(log.readAll()), "\r\n" + stray + "\r\n" + own + "\r\n");
}

} // namespace
