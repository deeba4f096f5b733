#include "counter/CounterLink.h"

#include "SerialTestSupport.h"
#include "counter/ReferenceReports.h"
#include "support/TestContext.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// Remote mode, a count, and the text received up to the report's first line end.
QString countOnce(CounterLink& link) {
    QString atReport;
    const auto connection = QObject::connect(&link, &CounterLink::reportReceived, [&] {
        if (atReport.isEmpty())
            atReport = link.Counter_Data;
    });
    link.COUNTER_START("SAMPLE", "RUN SAMPLE");
    waitUntil([&] { return !atReport.isEmpty(); });
    QObject::disconnect(connection);
    return atReport;
}

TEST(CounterSimulator, ReplaysReportsFromAFileInTurn) {
    QTemporaryDir dir;
    const QString reports = dir.filePath("reports.txt");
    const QStringList lines = Reference_Reports().mid(1, 2);
    {
        QFile file(reports);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines[0].toLatin1() + "\r\n\r\n" + lines[1].toLatin1() + "\n");
    }
    const QString pathFile = dir.filePath("device.txt");
    const QString link = dir.filePath("counter");
    SimulatedCounter sim;
    const QString device = sim.start({"--count-time", "0.05", "--reports", reports, "--no-echo",
                                      "--path-file", pathFile, "--link", link});
    ASSERT_FALSE(device.isEmpty()) << sim.errors().toStdString();
    EXPECT_EQ(readFile(pathFile), device + "\n");
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), device);

    TestContext t;
    CounterLink counter(t.ctx);
    counter.Comm_Port = link;
    bool ready = false;
    QObject::connect(&counter, &CounterLink::runReady, [&](bool r) { ready = r; });
    counter.Counter_Command("INITIALIZE");
    ASSERT_TRUE(waitUntil([&] { return ready; }));
    // The file's reports in turn, then from the start again; no echo line before them.
    // Each with the count time as its duration, as a counter states it.
    for (const QString& expected : {lines[0], lines[1], lines[0]})
        EXPECT_EQ(countOnce(counter), withDuration(expected, 0.05) + "\r");

    // Out of remote mode the counter no longer answers "S".
    counter.Counter_Command("RELEASE");
    ASSERT_TRUE(waitUntil([&] { return counter.Counter_Data == "!REMOTE-\r\n"; }));
    counter.Counter_Command("START");
    EXPECT_FALSE(waitUntil([&] { return !counter.Counter_Data.isEmpty(); }, 500));
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());

    // An interrupt ends it cleanly, taking its link and path file away.
    ::kill(pid_t(sim.processId()), SIGINT);
    EXPECT_TRUE(waitUntil([&] { return !sim.running(); }));
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(QFileInfo::exists(pathFile));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(CounterSimulator, RefusesBadOptions) {
    const QStringList bad[] = {
        {"--code", "13/16/18"},   {"--code", "30/20/10"},
        {"--counts", "1,2,3"},    {"--iso-field", "four"},
        {"--reference", "99/99"}, {"--code", "18/16/13", "--invalid"},
        {"--count-time", "soon"}, {"--reports", "/nonexistent/reports.txt"},
    };
    for (const QStringList& args : bad) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess process;
        process.start(SimulatedCounter::program(), args);
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

} // namespace
