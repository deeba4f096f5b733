#include "counter/CounterLink.h"

#include "SerialTestSupport.h"
#include "counter/ReferenceReports.h"
#include "iso/IsoCoding.h"
#include "seams/BenchWaiter.h"
#include "support/TestContext.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QByteArray kReport = withDuration(Reference_Reports().first(), 0).toLatin1();

// A link with counters on its signals.
struct LinkUnderTest : TestContext {
    CounterLink link{ctx};
    int reports = 0;
    QList<bool> readyCalls;
    int lost = 0;
    // The record taken at the first report.
    QString recordAtFirstReport;
    // Reports no count asked for.
    QStringList strays;

    LinkUnderTest() {
        QObject::connect(&link, &CounterLink::reportReceived, [this] {
            if (reports++ == 0)
                recordAtFirstReport = link.Report_Record;
        });
        QObject::connect(&link, &CounterLink::strayReport,
                         [this](const QString& record) { strays.append(record); });
        QObject::connect(&link, &CounterLink::runReady,
                         [this](bool ready) { readyCalls.append(ready); });
        QObject::connect(&link, &CounterLink::portLost, [this] { ++lost; });
    }
    // A count of this link, without a port: START in debug mode reaches no line.
    void openCount() {
        ctx.setDebugMode(true);
        link.Counter_Command("START");
        ctx.setDebugMode(false);
    }
};

// Received text, whatever the chunks the port delivers it in, is handled one character at a
// time: the same text in any split gives the same outcome. The record taken is the report's
// own line from its tag on, never what came before it.
TEST(CounterLinkReceive, ReportsInAnySplit) {
    struct Case {
        const char* name;
        QByteArray stream;
        bool countOpen;
        int reports;
        int readies;
        // The record taken at the first report ("" when none), and the reports not taken.
        QByteArray taken;
        QList<QByteArray> strays = {};
    };
    const QByteArray garbage("\x00\xff\x13\x80zz#", 7);
    const QByteArray second = withDuration(Reference_Reports().at(3), 0).toLatin1();
    const Case cases[] = {
        {"report with CR LF: the LF ends an empty line", kReport + "\r\n", true, 1, 0, kReport},
        {"report with CR only", kReport + "\r", true, 1, 0, kReport},
        {"report with LF only", kReport + "\n", true, 1, 0, kReport},
        {"start echo before the report", "!S\r\n" + kReport + "\r\n", true, 1, 0, kReport},
        {"report after other lines", "!REMOTE+\r\nBUSY\r\n" + kReport + "\r\n", true, 1, 5,
         kReport},
        {"garbage before the report", garbage + "\r" + kReport + "\r\n", true, 1, 0, kReport},
        {"noise line with commas before the report", "#,3,x\r\n" + kReport + "\r\n", true, 1, 0,
         kReport},
        {"noise on the report's own line", "xx,yy" + kReport + "\r\n", true, 1, 0, kReport},
        {"burst: the second report is not taken",
         kReport + "\r\n" + second + "\r\n",
         true,
         1,
         0,
         kReport,
         {second}},
        {"report with no count asked for", "!S\r\n" + kReport + "\r\n", false, 0, 0, "", {kReport}},
        {"report without line end is not yet a report", kReport, true, 0, 0, ""},
        {"tag is case-sensitive", "!lpr1,1,2,3\r\n", true, 0, 0, ""},
        {"remote answer, CR LF", "!REMOTE+\r\n", true, 0, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, byte by byte, and in random chunks.
        for (int split : {0, 1, 2}) {
            LinkUnderTest t;
            if (c.countOpen)
                t.openCount();
            t.link.Counter_State = "COUNTING";
            if (split == 0) {
                t.link.receive(c.stream);
            } else {
                QRandomGenerator random(42);
                for (qsizetype at = 0; at < c.stream.size();) {
                    const qsizetype n = split == 1 ? 1 : random.bounded(1, 40);
                    t.link.receive(c.stream.mid(at, n));
                    at += n;
                }
            }
            EXPECT_EQ(t.reports, c.reports) << "split " << split;
            EXPECT_EQ(t.readyCalls.size(), c.readies) << "split " << split;
            EXPECT_FALSE(t.readyCalls.contains(false));
            EXPECT_EQ(t.recordAtFirstReport, QString::fromLatin1(c.taken)) << "split " << split;
            QStringList strays;
            for (const QByteArray& stray : c.strays)
                strays << QString::fromLatin1(stray);
            EXPECT_EQ(t.strays, strays) << "split " << split;
            EXPECT_EQ(t.link.Result_Action, c.reports ? "COUNT" : "");
            EXPECT_EQ(t.link.Counter_Data, QString::fromLatin1(c.stream));
            const bool lineEndSeen = c.stream.contains('\r') || c.stream.contains('\n');
            EXPECT_EQ(t.link.Counter_State, lineEndSeen ? "IDLE" : "COUNTING");
            // A count takes one report at most.
            EXPECT_FALSE(t.link.countOpen() && c.reports > 0);
        }
    }
}

// A STOP closes the count: a report that still comes is not taken. A new START opens the
// next count.
TEST(CounterLinkReceive, OnlyTheOpenCountTakesAReport) {
    LinkUnderTest t;
    t.openCount();
    t.ctx.setDebugMode(true);
    t.link.Counter_Command("STOP");
    t.link.receive(kReport + "\r\n");
    EXPECT_EQ(t.reports, 0);
    EXPECT_EQ(t.strays, QStringList{QString::fromLatin1(kReport)});
    t.link.Counter_Command("START");
    t.link.receive("!S\r\n" + kReport + "\r\n");
    EXPECT_EQ(t.reports, 1);
    EXPECT_EQ(t.link.Report_Record, QString::fromLatin1(kReport));
}

TEST(CounterLinkReceive, FloodWithoutLineEndKeepsTheTail) {
    LinkUnderTest t;
    t.openCount();
    const QByteArray flood(1 << 20, 'x');
    for (qsizetype at = 0; at < flood.size(); at += 4096)
        t.link.receive(flood.mid(at, 4096));
    EXPECT_LE(t.link.Counter_Data.size(), CounterLink::kMaxCounterData);
    EXPECT_GE(t.link.Counter_Data.size(), CounterLink::kMaxCounterData / 2);
    EXPECT_EQ(t.reports, 0);

    // The link still recognises the report that follows.
    t.link.receive(kReport + "\r");
    EXPECT_EQ(t.reports, 1);
    EXPECT_EQ(t.link.Result_Action, "COUNT");
    EXPECT_TRUE(t.link.Counter_Data.endsWith(QString::fromLatin1(kReport + "\r")));
    EXPECT_EQ(t.link.Report_Record, QString::fromLatin1(kReport));
    EXPECT_EQ(codeCounterRecord(t.link.Report_Record).fields.mid(16, 3),
              QStringList({"4446", "908", "51"}));
}

TEST(CounterLinkReceive, ReceiverMayDestroyTheLinkOnReport) {
    TestContext t;
    auto* link = new CounterLink(t.ctx);
    t.ctx.setDebugMode(true);
    link->Counter_Command("START");
    int reports = 0;
    QObject::connect(link, &CounterLink::reportReceived, [&] {
        ++reports;
        delete link;
    });
    link->receive(kReport + "\r\nmore text\r\n");
    EXPECT_EQ(reports, 1);
}

// Commands as they reach the line, on a pseudo-terminal the test reads itself.
TEST(CounterLinkCommands, WhatIsSent) {
    struct Case {
        const char* name;
        std::function<void(CounterLink&)> act;
        QByteArray sent;
        const char* stateAfter;
    };
    const Case cases[] = {
        {"initialize", [](CounterLink& l) { l.Counter_Command("INITIALIZE"); }, "REMOTE+\r",
         "COUNTING"},
        {"lower-case word", [](CounterLink& l) { l.Counter_Command("initialize"); }, "REMOTE+\r",
         "COUNTING"},
        {"release", [](CounterLink& l) { l.Counter_Command("Release"); }, "REMOTE-\r", "COUNTING"},
        {"start", [](CounterLink& l) { l.Counter_Command("START"); }, "S\r", "COUNTING"},
        {"stop", [](CounterLink& l) { l.Counter_Command("stop"); }, "H\r", "IDLE"},
        {"unknown word", [](CounterLink& l) { l.Counter_Command("RESET"); }, "", "COUNTING"},
        {"run button starts", [](CounterLink& l) { l.COUNTER_START("SAMPLE", "RUN SAMPLE"); },
         "S\r", "COUNTING"},
        {"run type in any case", [](CounterLink& l) { l.COUNTER_START("sample", "RUN SAMPLE"); },
         "S\r", "COUNTING"},
        {"command compared exactly",
         [](CounterLink& l) { l.COUNTER_START("SAMPLE", "run sample"); }, "H\r", "IDLE"},
        {"run button stops", [](CounterLink& l) { l.COUNTER_START("SAMPLE", "STOP"); }, "H\r",
         "IDLE"},
        {"flush stops", [](CounterLink& l) { l.COUNTER_START("FLUSH", "RUN SAMPLE"); }, "H\r",
         "IDLE"},
        {"other run types send nothing",
         [](CounterLink& l) { l.COUNTER_START("CHECK", "RUN SAMPLE"); }, "", "COUNTING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPty pty;
        ASSERT_FALSE(pty.path().isEmpty());
        LinkUnderTest t;
        t.link.Comm_Port = pty.path();
        t.link.Open_Port(t.link.Comm_Port);
        ASSERT_TRUE(t.link.isPortOpen());
        t.link.Counter_Data = "old answer";
        t.link.Counter_State = "COUNTING";
        c.act(t.link);
        const QByteArray sent =
            pty.read(qMax<qsizetype>(c.sent.size(), 1), c.sent.isEmpty() ? 300 : 3000);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(t.link.Counter_State, c.stateAfter);
        // The buffer is emptied before every transmission, and only then.
        EXPECT_EQ(t.link.Counter_Data, c.sent.isEmpty() ? "old answer" : "");
        EXPECT_TRUE(t.dialogs->alerts.isEmpty());
    }
}

TEST(CounterLinkCommands, DebugModeSendsNothingButStillClears) {
    TestPty pty;
    LinkUnderTest t;
    t.ctx.setDebugMode(true);
    t.link.Comm_Port = pty.path();
    t.link.Open_Port(t.link.Comm_Port);
    ASSERT_TRUE(t.link.isPortOpen()); // so that nothing sent is debug mode's doing
    t.link.Counter_Data = "old answer";
    t.link.Counter_Command("START");
    EXPECT_EQ(t.link.Counter_Data, "");
    EXPECT_EQ(pty.read(1, 300), "");

    // With no port at all, debug mode neither re-opens nor complains.
    LinkUnderTest closed;
    closed.ctx.setDebugMode(true);
    closed.link.Comm_Port = "/nonexistent/orvane/tty";
    closed.link.Counter_Command("INITIALIZE");
    EXPECT_EQ(closed.link.Retry_Count, 0);
    EXPECT_TRUE(closed.dialogs->alerts.isEmpty());
}

TEST(CounterLinkCommands, NoPortGivesOneMessageAfterTenReopens) {
    for (const char* setting : {"/nonexistent/orvane/tty", "", "not a port"}) {
        SCOPED_TRACE(setting);
        LinkUnderTest t;
        t.link.Comm_Port = setting;
        t.link.Open_Port(t.link.Comm_Port);
        EXPECT_FALSE(t.link.isPortOpen());
        t.link.Counter_Command("INITIALIZE");
        EXPECT_EQ(t.link.Retry_Count, 10);
        EXPECT_EQ(t.dialogs->alerts, QStringList{"Cannot connect to device"});
        // Every command tries again with a fresh count of ten.
        t.link.Counter_Command("STOP");
        EXPECT_EQ(t.link.Retry_Count, 10);
        EXPECT_EQ(t.dialogs->alerts.size(), 2);
        EXPECT_EQ(t.link.Counter_State, "IDLE");
    }
}

TEST(CounterLinkCommands, ClosedPortIsReopenedByTheNextCommand) {
    TestPty pty;
    LinkUnderTest t;
    t.link.Comm_Port = pty.path();
    // Never opened: the command opens it on the first try.
    t.link.Counter_Command("INITIALIZE");
    EXPECT_EQ(t.link.Retry_Count, 1);
    EXPECT_EQ(pty.read(8), "REMOTE+\r");
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

// A report is taken only if it can belong to this START: one stating a longer count than has
// run since (a count from before, of a counter that ignored the halt) is a stray, and the count
// stays open for its own report. After a count was halted under way the line is not quiet until
// that count's report came.
TEST(CounterLinkReceive, ReportFromBeforeThisStartIsNotTaken) {
    LinkUnderTest t;
    QStringList stale;
    QObject::connect(&t.link, &CounterLink::staleReport,
                     [&](const QString& record) { stale.append(record); });
    EXPECT_TRUE(t.link.quiet());
    t.openCount();
    const QString before = withDuration(QString::fromLatin1(kReport), 30);
    t.link.receive(before.toLatin1() + "\r\n");
    EXPECT_EQ(t.reports, 0);
    EXPECT_EQ(t.strays, QStringList{before});
    EXPECT_EQ(stale, QStringList{before});
    EXPECT_TRUE(t.link.countOpen());
    // Its own report: within the time since START, with the slack for clocks and the line.
    const QString own = withDuration(QString::fromLatin1(kReport), CounterLink::kDurationSlack);
    t.link.receive(own.toLatin1() + "\r\n");
    EXPECT_EQ(t.reports, 1);
    EXPECT_EQ(t.link.Report_Record, own);

    // Halted under way: not quiet until that count's report came, then quiet.
    t.openCount();
    t.ctx.setDebugMode(true);
    t.link.Counter_Command("STOP");
    t.ctx.setDebugMode(false);
    EXPECT_FALSE(t.link.quiet());
    EXPECT_GT(t.link.msUntilQuiet(), 0);
    t.link.receive(before.toLatin1() + "\r\n");
    EXPECT_TRUE(t.link.quiet());
    EXPECT_EQ(t.strays.size(), 2);
    // A STOP with no count under way leaves the line quiet.
    t.ctx.setDebugMode(true);
    t.link.Counter_Command("STOP");
    t.ctx.setDebugMode(false);
    EXPECT_TRUE(t.link.quiet());
}

// A report that arrives while the bench waits for the LIMS is read at once, but handled only
// when the wait is over, before the waiting flow goes on: never in the middle of the flow.
TEST(CounterLinkReceive, ReportDuringAWaitIsHandledWhenTheWaitEnds) {
    TestPty pty;
    LinkUnderTest t;
    t.link.Comm_Port = pty.path();
    t.link.Open_Port(t.link.Comm_Port);
    ASSERT_TRUE(t.link.isPortOpen());
    t.openCount();
    QStringList order;
    const auto note = [&](const char* what) {
        order.append(QString::fromLatin1(what) +
                     (t.ctx.waiter().waiting() ? QStringLiteral(" under the wait") : QString()));
    };
    QObject::connect(&t.link, &CounterLink::reportReceived, [&] { note("report"); });
    QObject::connect(&t.link, &CounterLink::strayReport, [&] { note("stray"); });

    Awaitable limsAnswer;
    std::thread lims;
    QTimer::singleShot(0, &t.link, [&] {
        pty.write("!S\r\n" + kReport + "\r\n" + kReport + "\r\n");
        // The answer comes once the link's port has surely had its data for a while.
        lims = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            limsAnswer.finish();
        });
    });
    const WaitEnd end =
        t.ctx.waiter().wait(limsAnswer, "Waiting for the LIMS…", std::chrono::seconds(10));
    note("flow goes on");
    lims.join();
    EXPECT_EQ(end, WaitEnd::Finished);
    // The first report is the open count's, the second a stray: both in arrival order, both
    // after the wait.
    EXPECT_EQ(order, (QStringList{"report", "stray", "flow goes on"}));
    EXPECT_EQ(t.recordAtFirstReport, QString::fromLatin1(kReport));
    // With no wait under way data is handled as it comes.
    pty.write(kReport + "\r\n");
    EXPECT_TRUE(waitUntil([&] { return t.strays.size() == 2; }));
}

// Against the simulated counter on a pseudo-terminal: the real serial stack end to end.
class CounterLinkWithSimulator : public ::testing::Test {
protected:
    void startSimulator(const QStringList& extra = {}) {
        path = sim.start(QStringList{"--count-time", "0.2"} + extra);
        ASSERT_FALSE(path.isEmpty()) << sim.errors().toStdString();
        t.link.Comm_Port = path;
        t.link.Open_Port(t.link.Comm_Port);
        ASSERT_TRUE(t.link.isPortOpen());
    }
    // Remote mode, then a count; true when the report arrived.
    bool initializeAndCount() {
        const qsizetype readiesBefore = t.readyCalls.size();
        t.link.Counter_Command("INITIALIZE");
        if (!waitUntil([&] { return t.readyCalls.size() > readiesBefore; }))
            return false;
        t.link.Counter_State = "COUNTING";
        t.link.COUNTER_START("SAMPLE", "RUN SAMPLE");
        return waitUntil([&] { return t.reports > 0; });
    }

    SimulatedCounter sim;
    QString path;
    LinkUnderTest t;
};

TEST_F(CounterLinkWithSimulator, InitializeStartReport) {
    startSimulator({"--iso-field", "three"});
    t.link.Counter_Command("INITIALIZE");
    // "!REMOTE+" CR LF: both line ends ready the run button.
    ASSERT_TRUE(waitUntil([&] { return t.readyCalls.size() == 2; }));
    EXPECT_EQ(t.readyCalls, QList<bool>({true, true}));
    EXPECT_EQ(t.link.Counter_Data, "!REMOTE+\r\n");
    EXPECT_EQ(t.link.Result_Action, "");

    t.link.Counter_State = "COUNTING";
    t.link.COUNTER_START("SAMPLE", "RUN SAMPLE");
    // The echo line sets the state back to idle while the count runs.
    ASSERT_TRUE(waitUntil([&] { return t.link.Counter_Data.startsWith("!S\r"); }));
    EXPECT_EQ(t.link.Counter_State, "IDLE");
    ASSERT_TRUE(waitUntil([&] { return t.reports > 0; }));
    EXPECT_EQ(t.link.Result_Action, "COUNT");
    // The report ends in CR LF: the LF ends an empty line and changes nothing.
    ASSERT_TRUE(waitUntil([&] { return t.link.Counter_Data.endsWith(",\r\n"); }));
    EXPECT_EQ(t.reports, 1);
    EXPECT_TRUE(t.strays.isEmpty());
    EXPECT_EQ(t.link.Result_Action, "COUNT");

    EXPECT_TRUE(t.link.Counter_Data.startsWith("!S\r\n!LPR1,"));
    EXPECT_TRUE(t.recordAtFirstReport.startsWith("!LPR1,"));
    EXPECT_TRUE(t.recordAtFirstReport.endsWith(","));
    const QStringList report = t.recordAtFirstReport.split(',');
    ASSERT_EQ(report.size(), 33);
    EXPECT_EQ(report.mid(16, 6), QStringList({"4446", "908", "51", "13", "0", "0"}));
    EXPECT_EQ(report[24], "20.00");
    EXPECT_EQ(report[31], "ISO Code: 15/13/8");
    EXPECT_EQ(report[32], "");

    const CodedRecord coded = codeCounterRecord(t.link.Report_Record);
    EXPECT_EQ(coded.codeString, "15/13/8");
    EXPECT_EQ(coded.verdict(), CountVerdict::Usable);
    EXPECT_EQ(coded.perMl[0], 222);
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(CounterLinkWithSimulator, StopHaltsTheCount) {
    startSimulator({"--count-time", "0.5"});
    t.link.Counter_Command("INITIALIZE");
    ASSERT_TRUE(waitUntil([&] { return !t.readyCalls.isEmpty(); }));
    t.link.Counter_State = "COUNTING";
    t.link.COUNTER_START("SAMPLE", "RUN SAMPLE");
    ASSERT_TRUE(waitUntil([&] { return t.link.Counter_Data == "!S\r\n"; }));
    t.link.Counter_State = "COUNTING";
    t.link.COUNTER_START("SAMPLE", "STOP");
    EXPECT_EQ(t.link.Counter_State, "IDLE");
    ASSERT_TRUE(waitUntil([&] { return t.link.Counter_Data == "!H\r\n"; }));
    // Well past the count time, no report has come.
    EXPECT_FALSE(waitUntil([&] { return t.reports > 0; }, 1500));
    EXPECT_EQ(t.link.Result_Action, "");
}

TEST_F(CounterLinkWithSimulator, ScenariosAsTheBenchJudgesThem) {
    struct Case {
        QStringList args;
        const char* codeString;
        CountVerdict verdict;
    };
    const Case cases[] = {
        {{"--code", "18/16/13"}, "18/16/13", CountVerdict::Usable},
        {{"--code", "18/16/13", "--iso-field", "three"}, "18/16/13", CountVerdict::Usable},
        {{"--code", "18/16/13", "--iso-field", "two"}, "16/13", CountVerdict::Unreadable},
        {{"--counts", "16000,3200,480,100,20,4", "--volume", "8"},
         "18/16/13",
         CountVerdict::Usable},
        {{"--invalid", "--iso-field", "three"}, "0/0/0", CountVerdict::InvalidCount},
        {{"--invalid"}, "//", CountVerdict::Unreadable},
        {{"--reference", "16/11"}, "16/11", CountVerdict::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        SimulatedCounter simulator;
        const QString device = simulator.start(QStringList{"--count-time", "0.1"} + c.args);
        ASSERT_FALSE(device.isEmpty()) << simulator.errors().toStdString();
        LinkUnderTest u;
        u.link.Comm_Port = device;
        u.link.Counter_Command("INITIALIZE");
        ASSERT_TRUE(waitUntil([&] { return !u.readyCalls.isEmpty(); }));
        u.link.COUNTER_START("SAMPLE", "RUN SAMPLE");
        ASSERT_TRUE(waitUntil([&] { return u.reports > 0; }));
        const CodedRecord coded = codeCounterRecord(u.recordAtFirstReport);
        EXPECT_EQ(coded.codeString, c.codeString);
        EXPECT_EQ(coded.verdict(), c.verdict);
        if (c.args.first() == "--reference") {
            EXPECT_EQ(coded.record, withDuration(Reference_Reports()[5], 0.1));
        }
    }
}

// Line faults from the simulated counter: noise never reaches the record taken, and a report
// no count asked for (early, after a halt, the second of a burst) is handed on as a stray.
TEST_F(CounterLinkWithSimulator, LineFaultsNeverReachTheRecordTaken) {
    struct Case {
        QStringList args;
        bool stopBeforeReport;
        int taken;
        int strays;
    };
    const Case cases[] = {
        {{"--noise", "#,3,x"}, false, 1, 0},   {{"--line-noise", "xx,yy"}, false, 1, 0},
        {{"--garbage", "11500"}, false, 1, 0}, {{"--burst", "3"}, false, 1, 2},
        {{"--early-report"}, false, 1, 1},     {{"--ignore-halt"}, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        SimulatedCounter simulator;
        const QString device = simulator.start(
            QStringList{"--count-time", "0.2", "--code", "18/16/13", "--iso-field", "three"} +
            c.args);
        ASSERT_FALSE(device.isEmpty()) << simulator.errors().toStdString();
        LinkUnderTest u;
        u.link.Comm_Port = device;
        u.link.Counter_Command("INITIALIZE");
        ASSERT_TRUE(waitUntil([&] { return !u.readyCalls.isEmpty(); }));
        if (c.args.first() == "--early-report") {
            ASSERT_TRUE(waitUntil([&] { return u.strays.size() == 1; }));
            EXPECT_EQ(u.reports, 0);
        }
        u.link.COUNTER_START("SAMPLE", "RUN SAMPLE");
        if (c.stopBeforeReport) {
            ASSERT_TRUE(waitUntil([&] { return u.link.Counter_Data.startsWith("!S\r\n"); }));
            u.link.COUNTER_START("SAMPLE", "STOP");
        }
        ASSERT_TRUE(waitUntil([&] { return u.reports + u.strays.size() >= c.taken + c.strays; }));
        // Let a burst's tail arrive too.
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(u.reports, c.taken);
        EXPECT_EQ(u.strays.size(), c.strays);
        QStringList records = u.strays;
        if (u.reports)
            records << u.recordAtFirstReport;
        for (const QString& record : records) {
            EXPECT_TRUE(record.startsWith("!LPR1,")) << record.toStdString();
            const CodedRecord coded = codeCounterRecord(record);
            EXPECT_EQ(coded.verdict(), CountVerdict::Usable) << record.toStdString();
            EXPECT_EQ(coded.codeString, "18/16/13");
            EXPECT_EQ(coded.fields.size(), kReportFields);
        }
    }
}

TEST_F(CounterLinkWithSimulator, CounterServesAfterTheBenchReopens) {
    startSimulator();
    t.link.Counter_Command("INITIALIZE");
    ASSERT_TRUE(waitUntil([&] { return !t.readyCalls.isEmpty(); }));
    t.link.Open_Port(QString()); // the first link lets go of the device
    EXPECT_FALSE(t.link.isPortOpen());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LinkUnderTest next;
        next.link.Comm_Port = path;
        next.link.Counter_Command("INITIALIZE");
        ASSERT_TRUE(waitUntil([&] { return !next.readyCalls.isEmpty(); }));
        next.link.COUNTER_START("SAMPLE", "RUN SAMPLE");
        ASSERT_TRUE(waitUntil([&] { return next.reports > 0; }));
    }
}

TEST_F(CounterLinkWithSimulator, DeviceVanishingMidReport) {
    QTemporaryDir dir;
    const QString stablePath = dir.filePath("counter");
    startSimulator({"--link", stablePath, "--unplug-after", "60"});
    t.link.Comm_Port = stablePath;
    t.link.Counter_Command("INITIALIZE");
    ASSERT_TRUE(waitUntil([&] { return !t.readyCalls.isEmpty(); }));
    t.link.COUNTER_START("SAMPLE", "RUN SAMPLE");
    // Half a report, then the device is gone.
    ASSERT_TRUE(waitUntil([&] { return t.lost > 0; }));
    EXPECT_FALSE(t.link.isPortOpen());
    EXPECT_TRUE(t.link.Counter_Data.startsWith("!S\r\n!LPR1,"))
        << t.link.Counter_Data.toStdString();
    EXPECT_EQ(t.reports, 0);
    EXPECT_EQ(t.link.Result_Action, "");
    EXPECT_EQ(sim.stop(), 0);

    // Nothing to re-open: one message after ten tries.
    t.link.Counter_Command("INITIALIZE");
    EXPECT_EQ(t.link.Retry_Count, 10);
    EXPECT_EQ(t.dialogs->alerts, QStringList{"Cannot connect to device"});

    // The device comes back under the same name: the next command re-opens it.
    SimulatedCounter again;
    ASSERT_FALSE(again.start({"--count-time", "0.1", "--link", stablePath}).isEmpty());
    EXPECT_TRUE(initializeAndCount());
    EXPECT_EQ(t.link.Result_Action, "COUNT");
    EXPECT_EQ(t.dialogs->alerts.size(), 1);
}

} // namespace
