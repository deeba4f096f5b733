#include "counter/ReferenceReports.h"
#include "counter/SerialTestSupport.h"
#include "counter/ui/UiCountProgress.h"
#include "counter/ui/form_Action.h"
#include "racks/Rack.h"
#include "seams/Activity.h"
#include "support/TestContext.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct ActionFixture : ::testing::Test {
    void usePort(const QString& path) {
        if (Settings* known = t.models.rack().Settings.find("COMM_PORT")) {
            known->Value = path;
            return;
        }
        Settings record;
        record.Setting = "COMM_PORT";
        record.Value = path;
        t.models.rack().Settings.add("COMM_PORT", record);
    }
    // A reports file for the simulated counter.
    QString writeReports(const QStringList& lines) {
        QFile file(dir.filePath("reports.txt"));
        file.open(QIODevice::WriteOnly);
        file.write((lines.join("\n") + "\n").toLatin1());
        return file.fileName();
    }
    TestContext t;
    QTemporaryDir dir;
};

TEST_F(ActionFixture, RunsACountOnTheSimulatedCounter) {
    SimulatedCounter sim;
    const QString path = sim.start({"--count-time", "0.3"});
    ASSERT_FALSE(path.isEmpty()) << sim.errors().toStdString();
    usePort(path);
    form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    window.Lab_Number = "CHECK";
    window.show();
    window.load();
    EXPECT_TRUE(window.lbl_Flush->isVisibleTo(&window));
    EXPECT_EQ(window.lbl_Flush->text(), "Run Process Control Sample");
    EXPECT_EQ(window.img_RunSample->tag, "STOP");
    ASSERT_TRUE(waitUntil([&] { return window.link.Counter_Data.contains("!REMOTE+"); }));

    window.img_RunSample_Click();
    EXPECT_EQ(window.img_RunSample->tag, "RUN SAMPLE");
    EXPECT_FALSE(window.img_Close->isVisibleTo(&window));
    ASSERT_TRUE(waitUntil([&] { return window.Result_Action == "COUNT"; }, 8000));
    EXPECT_FALSE(window.isVisible());
    // The record handed on is the report line alone, without the start echo before it.
    EXPECT_TRUE(window.Counter_Data.startsWith("!LPR1,"));
    EXPECT_EQ(window.Counter_Data.split(',').size(), 33);
}

TEST_F(ActionFixture, RunAndStopSendTheCounterCommands) {
    TestPty pty;
    usePort(pty.path());
    form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    window.Lab_Number = "01100663";
    window.show();
    window.load();
    EXPECT_EQ(pty.read(8), "REMOTE+\r");
    window.img_RunSample_Click();
    EXPECT_EQ(pty.read(2), "S\r");
    // The counter's echo ends the counting state: reasons and closing work again.
    EXPECT_EQ(window.link.Counter_State, "COUNTING");
    window.img_Close_Click();
    EXPECT_TRUE(window.isVisible());
    pty.write("!S\r\n");
    ASSERT_TRUE(waitUntil([&] { return window.link.Counter_State == "IDLE"; }));
    window.img_RunSample_Click();
    EXPECT_EQ(pty.read(2), "H\r");
    EXPECT_EQ(window.img_RunSample->tag, "STOP");
    EXPECT_TRUE(window.img_Close->isVisibleTo(&window));
    window.img_Close_Click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.Result_Action, "");
    EXPECT_EQ(window.Counter_Data, "");
}

TEST_F(ActionFixture, ProgressWhileCountingOnTheTestClock) {
    TestPty pty;
    usePort(pty.path());
    form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    window.Lab_Number = "CHECK";
    window.show();
    window.load();
    EXPECT_EQ(pty.read(8), "REMOTE+\r");
    UiCountProgress* shown = window.fra_Progress;
    EXPECT_FALSE(shown->isVisible()); // nothing before RUN

    struct Step {
        int advance; // seconds
        int percent;
        const char* time;
        bool notice;
    };
    // No report yet on this bench: a count is expected to take 30 s.
    const Step steps[] = {
        {0, 0, "COUNTING 0:00 OF ABOUT 0:30", false},
        {15, 50, "COUNTING 0:15 OF ABOUT 0:30", false},
        {15, 100, "COUNTING 0:30 OF ABOUT 0:30", false}, // expected reached
        {30, 100, "COUNTING 1:00 OF ABOUT 0:30", false}, // twice expected
        {1, 100, "COUNTING 1:01 OF ABOUT 0:30", true},   // past it
    };
    window.img_RunSample_Click();
    EXPECT_EQ(pty.read(2), "S\r");
    pty.write("!S\r\n"); // the counter's echo does not end the count's progress
    ASSERT_TRUE(waitUntil([&] { return window.link.Counter_State == "IDLE"; }));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.time);
        t.clock->advance(step.advance);
        window.refreshProgress();
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->prg_Count->value(), step.percent);
        EXPECT_EQ(shown->lbl_countTime->text(), step.time);
        EXPECT_EQ(shown->lbl_countNotice->isVisible(), step.notice);
    }
    EXPECT_EQ(shown->lbl_countNotice->text(), "The counter has not answered. STOP ends the count.");
    // Told on the window, not in a box; the count goes on until STOP.
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.img_RunSample->tag, "RUN SAMPLE");

    window.img_RunSample_Click(); // STOP
    EXPECT_EQ(pty.read(2), "H\r");
    EXPECT_FALSE(shown->isVisible());
    EXPECT_FALSE(window.progress.isRunning());

    // The next count expects as long as the last report on this bench took.
    window.lastTestDuration = 12.4;
    window.img_RunSample_Click();
    EXPECT_EQ(pty.read(2), "S\r");
    EXPECT_EQ(shown->lbl_countTime->text(), "COUNTING 0:00 OF ABOUT 0:12");
    t.clock->advance(25);
    window.refreshProgress();
    EXPECT_TRUE(shown->lbl_countNotice->isVisible());
    pty.write((withDuration(Reference_Reports().first(), 0) + "\r\n").toLatin1()); // the report
    ASSERT_TRUE(waitUntil([&] { return window.Result_Action == "COUNT"; }));
    EXPECT_FALSE(window.progress.isRunning());
    EXPECT_FALSE(shown->isVisibleTo(&window));
}

TEST_F(ActionFixture, ProgressHasItsPlaceInBothLayouts) {
    t.ctx.setDebugMode(true);
    for (const char* task : {"CHECK", "01100663"}) {
        SCOPED_TRACE(task);
        form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
        window.Lab_Number = task;
        window.load();
        const QRect place = window.fra_Progress->geometry();
        EXPECT_GT(place.width(), 200);
        EXPECT_TRUE(window.rect().contains(place));
        for (QWidget* other :
             {static_cast<QWidget*>(window.img_RunSample), static_cast<QWidget*>(window.img_Close),
              static_cast<QWidget*>(window.lblDilution)}) {
            if (other->isVisibleTo(&window)) {
                EXPECT_FALSE(place.intersects(other->geometry()))
                    << other->objectName().toStdString();
            }
        }
    }
}

TEST_F(ActionFixture, TaskAndSampleLayouts) {
    const std::pair<const char*, const char*> tasks[] = {{"CHECK", "Run Process Control Sample"},
                                                         {"SINGLE", "Run single sample"},
                                                         {"FLUSH", "Flush required"}};
    t.ctx.setDebugMode(true); // nothing reaches a port
    for (const auto& [task, banner] : tasks) {
        form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
        window.Lab_Number = task;
        window.load();
        EXPECT_EQ(window.lbl_Flush->text(), banner);
        EXPECT_FALSE(window.lbl_remove->isVisibleTo(&window));
        EXPECT_FALSE(window.lbl_action[0]->isVisibleTo(&window));
    }
    form_Action rerun(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    rerun.Lab_Number = "RERUN";
    rerun.load();
    EXPECT_FALSE(rerun.fra_Flush->isVisibleTo(&rerun));
    EXPECT_TRUE(rerun.lbl_remove->isVisibleTo(&rerun));
    EXPECT_EQ(rerun.lbl_action_desc[2]->text(), "FIRE RETARDANT ");
    EXPECT_EQ(rerun.lbl_action_desc[2]->tag, "HIGH_H2O");
    EXPECT_EQ(rerun.lbl_labNumber->text(), "Labnumber : RERUN");
}

TEST_F(ActionFixture, DilutionTogglesTheWindowsOutcome) {
    t.ctx.setDebugMode(true);
    form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    window.Lab_Number = "01100663";
    window.load();
    window.lblDilution_Click();
    EXPECT_TRUE(window.isDiluted());
    EXPECT_EQ(window.lblDilution->text(), "SAMPLE DILUTION\nDILUTION RATIO 1:10");
    window.lblDilution_Click();
    EXPECT_FALSE(window.isDiluted());
    EXPECT_EQ(window.lblDilution->text(), "DEFAULT SAMPLING\nNO DILUTION");
}

TEST_F(ActionFixture, RemovalWithAReason) {
    t.ctx.setDebugMode(false);
    t.models.employee();
    usePort("/dev/orvane-no-such-port");
    t.lims->fallback = [](const QString&) {
        return rowsOutcome({"LAB_STATUS"}, {{"DONE"}});
    };
    {
        form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
        window.Lab_Number = "01100663";
        window.load();
        t.dialogs->alerts.clear(); // "Cannot connect to device" from the missing port
        t.dialogs->setNextAnswer(AnswerNo);
        window.action_Click(3);
        EXPECT_EQ(t.dialogs->questions.last(),
                  "Do you want to perform the following action on the specified sample "
                  "[PRTFILTER]");
        EXPECT_EQ(window.Result_Action, "");

        t.dialogs->setNextAnswer(AnswerYes);
        window.action_Click(1);
        EXPECT_EQ(window.Result_Action, "REMOVE");
        EXPECT_TRUE(t.lims->statements.last().contains("@testaction = 'HIGH_H2O'"));
        EXPECT_EQ(t.dialogs->alerts, QStringList{"Sample was removed"});
    }
    t.ctx.setDebugMode(true);
    form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    window.Lab_Number = "01100663";
    window.load();
    t.dialogs->setNextAnswer(AnswerYes);
    const int sent = t.lims->statements.size();
    window.action_Click(0);
    EXPECT_EQ(t.dialogs->alerts.last(), "Records cannot be updated in DEBUG mode.");
    EXPECT_EQ(t.lims->statements.size(), sent);
    EXPECT_EQ(window.Result_Action, "");
}

TEST_F(ActionFixture, RemoveFromBathWorksWhileCounting) {
    t.ctx.setDebugMode(true);
    form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    window.Lab_Number = "01100663";
    window.show();
    window.load();
    window.img_RunSample_Click();
    ASSERT_EQ(window.link.Counter_State, "COUNTING");
    window.remove_Click();
    EXPECT_EQ(window.Result_Action, "REMOVE");
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.isCounting());
}

// A removal during a count stops the counter first, so that the count's report reaches no
// other window; a report the counter sends all the same is a stray, never the count.
TEST_F(ActionFixture, RemovalDuringACountStopsTheCounterFirst) {
    t.models.employee();
    t.lims->fallback = [](const QString&) {
        return rowsOutcome({"LAB_STATUS"}, {{"DONE"}});
    };
    const QString report = withDuration(Reference_Reports().at(1), 0);
    struct Case {
        const char* name;
        std::function<void(form_Action&)> remove;
        int answer;
        const char* result;
    };
    const Case cases[] = {
        {"OUT", [](form_Action& w) { w.remove_Click(); }, 0, "REMOVE"}, // nothing is asked
        {"DELETE, Yes", [](form_Action& w) { w.action_Click(0); }, AnswerYes, "REMOVE"},
        {"DELETE, No", [](form_Action& w) { w.action_Click(0); }, AnswerNo, ""},
    };
    TestPty pty;
    usePort(pty.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.dialogs->alerts.clear();
        t.dialogs->questions.clear();
        if (c.answer != 0)
            t.dialogs->setNextAnswer(c.answer);
        form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
        window.Lab_Number = "01100663";
        window.show();
        window.load();
        EXPECT_EQ(pty.read(8), "REMOTE+\r");
        window.img_RunSample_Click();
        EXPECT_EQ(pty.read(2), "S\r");
        pty.write("!S\r\n");
        ASSERT_TRUE(waitUntil([&] { return window.link.Counter_State == "IDLE"; }));
        ASSERT_TRUE(window.isCounting());

        c.remove(window);
        EXPECT_EQ(pty.read(2), "H\r");
        EXPECT_FALSE(window.isCounting());
        EXPECT_EQ(window.Result_Action, c.result);
        EXPECT_EQ(window.img_RunSample->tag, "STOP");
        // The counter finishes all the same: its report is kept, never taken.
        pty.write(report.toLatin1() + "\r\n");
        ASSERT_TRUE(waitUntil([&] { return window.Stray_Reports.size() == 1; }));
        EXPECT_EQ(window.Stray_Reports.first(), report);
        EXPECT_EQ(window.Result_Action, c.result);
        EXPECT_EQ(window.Counter_Data, "");
    }
}

// The echo of START does not make the counter idle: a report that arrives while the removal
// question is open is never taken and then dropped with the removal.
TEST_F(ActionFixture, ReportUnderTheRemovalQuestionIsKept) {
    t.models.employee();
    t.lims->fallback = [](const QString&) {
        return rowsOutcome({"LAB_STATUS"}, {{"DONE"}});
    };
    TestPty pty;
    usePort(pty.path());
    const QString report = withDuration(Reference_Reports().at(2), 0);
    form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    window.Lab_Number = "01100663";
    window.show();
    window.load();
    EXPECT_EQ(pty.read(8), "REMOTE+\r");
    window.img_RunSample_Click();
    EXPECT_EQ(pty.read(2), "S\r");
    pty.write("!S\r\n");
    ASSERT_TRUE(waitUntil([&] { return window.link.Counter_State == "IDLE"; }));
    t.dialogs->whileAsking = [&] {
        pty.write(report.toLatin1() + "\r\n");
        waitUntil(
            [&] { return !window.Stray_Reports.isEmpty() || !window.Counter_Data.isEmpty(); });
    };
    t.dialogs->setNextAnswer(AnswerYes);
    window.action_Click(0);
    t.dialogs->whileAsking = nullptr;
    EXPECT_EQ(window.Result_Action, "REMOVE");
    EXPECT_EQ(t.dialogs->alerts, QStringList{"Sample was removed"});
    EXPECT_EQ(window.Stray_Reports, QStringList{report});
    EXPECT_EQ(window.Counter_Data, "");
}

TEST_F(ActionFixture, MissingPortShowsTheMessageOnce) {
    usePort("/dev/orvane-no-such-port");
    form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    window.Lab_Number = "CHECK";
    window.load();
    EXPECT_EQ(t.dialogs->alerts, QStringList{"Cannot connect to device"});
    EXPECT_EQ(window.link.Retry_Count, 10);
}

TEST_F(ActionFixture, ClosingPutsTheLoginStateBack) {
    t.ctx.setDebugMode(true);
    t.ctx.activity().setState("ACTIVE");
    {
        form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
        window.Lab_Number = "CHECK";
        window.load();
        EXPECT_EQ(t.ctx.activity().state(), "IDLE");
    }
    EXPECT_EQ(t.ctx.activity().state(), "ACTIVE");
}

// Esc and the title bar's close button follow the CLOSE button's rule: refused while the
// counter counts, so the count's report still reaches this window and no other.
TEST_F(ActionFixture, EscAndTitleBarCloseAreRefusedWhileCounting) {
    SimulatedCounter sim;
    const QString path = sim.start({"--count-time", "1.5"});
    ASSERT_FALSE(path.isEmpty()) << sim.errors().toStdString();
    usePort(path);
    form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    window.Lab_Number = "01100663";
    window.show();
    window.load();
    ASSERT_TRUE(waitUntil([&] { return window.link.Counter_Data.contains("!REMOTE+"); }));
    window.img_RunSample_Click();
    // After the counter's echo the state is idle again, but the count runs on.
    ASSERT_TRUE(waitUntil([&] { return window.link.Counter_Data.startsWith("!S\r\n"); }));
    ASSERT_EQ(window.link.Counter_State, "IDLE");
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    window.img_Close_Click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Result_Action, "");

    ASSERT_TRUE(waitUntil([&] { return window.Result_Action == "COUNT"; }, 8000));
    EXPECT_TRUE(window.Counter_Data.startsWith("!LPR1,"));
    EXPECT_TRUE(window.Stray_Reports.isEmpty());
}

// When idle, Esc closes the window as CLOSE does.
TEST_F(ActionFixture, EscClosesAnIdleWindow) {
    t.ctx.setDebugMode(true);
    form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    window.Lab_Number = "CHECK";
    window.show();
    window.load();
    window.img_RunSample_Click(); // counting: refused
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    window.img_RunSample_Click(); // stopped: closes
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.Result_Action, "");
    EXPECT_EQ(window.Counter_Data, "");
}

// A report that no count of this window asked for is kept for the log and never taken: one
// sent before RUN, and the late report of a count stopped in an earlier window.
TEST_F(ActionFixture, ReportsNotAskedForAreNeverTaken) {
    {
        SimulatedCounter sim;
        const QString path = sim.start({"--count-time", "0.2", "--early-report"});
        ASSERT_FALSE(path.isEmpty()) << sim.errors().toStdString();
        usePort(path);
        form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
        window.Lab_Number = "01100663";
        window.show();
        window.load();
        ASSERT_TRUE(waitUntil([&] { return window.Stray_Reports.size() == 1; }));
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.Result_Action, "");
        EXPECT_TRUE(window.Stray_Reports.first().startsWith("!LPR1,"));
        window.img_RunSample_Click();
        ASSERT_TRUE(waitUntil([&] { return window.Result_Action == "COUNT"; }));
        EXPECT_EQ(window.Stray_Reports.size(), 1);
    }
    SimulatedCounter sim;
    const QString path = sim.start({"--count-time", "1.5", "--ignore-halt", "--reports",
                                    writeReports({"!LPR1,first", "!LPR1,second"})});
    ASSERT_FALSE(path.isEmpty()) << sim.errors().toStdString();
    usePort(path);
    {
        form_Action first(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
        first.Lab_Number = "01100663";
        first.show();
        first.load();
        ASSERT_TRUE(waitUntil([&] { return first.link.Counter_Data.contains("!REMOTE+"); }));
        first.img_RunSample_Click();
        ASSERT_TRUE(waitUntil([&] { return first.link.Counter_Data.startsWith("!S\r\n"); }));
        first.img_RunSample_Click(); // STOP: the counter goes on all the same
        first.img_Close_Click();
        EXPECT_FALSE(first.isVisible());
        EXPECT_EQ(first.Result_Action, "");
    }
    form_Action next(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    next.Lab_Number = "01100664";
    next.show();
    next.load();
    ASSERT_TRUE(waitUntil([&] { return next.Stray_Reports.size() == 1; }, 5000));
    EXPECT_EQ(next.Stray_Reports.first(), "!LPR1,first");
    EXPECT_TRUE(next.isVisible());
    EXPECT_EQ(next.Result_Action, "");
    next.img_RunSample_Click();
    ASSERT_TRUE(waitUntil([&] { return next.Result_Action == "COUNT"; }));
    EXPECT_EQ(next.Counter_Data, "!LPR1,second");
}

// A burst: the first report is the count's, the rest arrive after it and are kept apart, so
// that the log can hold them in the order the counter sent them.
TEST_F(ActionFixture, BurstAfterTheReportIsKeptInOrder) {
    SimulatedCounter sim;
    const QString path = sim.start({"--count-time", "0.2", "--burst", "3", "--reports",
                                    writeReports({"!LPR1,R1", "!LPR1,R2", "!LPR1,R3"})});
    ASSERT_FALSE(path.isEmpty()) << sim.errors().toStdString();
    usePort(path);
    form_Action window(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    window.Lab_Number = "01100663";
    window.show();
    window.load();
    ASSERT_TRUE(waitUntil([&] { return window.link.Counter_Data.contains("!REMOTE+"); }));
    window.img_RunSample_Click();
    ASSERT_TRUE(waitUntil([&] { return window.Late_Reports.size() == 2; }));
    EXPECT_EQ(window.Result_Action, "COUNT");
    EXPECT_EQ(window.Counter_Data, "!LPR1,R1");
    EXPECT_EQ(window.Late_Reports, (QStringList{"!LPR1,R2", "!LPR1,R3"}));
    EXPECT_TRUE(window.Stray_Reports.isEmpty());
}

// Every window starts undiluted, whatever an earlier window was set to.
TEST_F(ActionFixture, EveryWindowStartsUndiluted) {
    t.ctx.setDebugMode(true);
    {
        form_Action first(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
        first.Lab_Number = "01100663";
        first.load();
        first.lblDilution_Click();
        EXPECT_TRUE(first.isDiluted());
    }
    form_Action next(t.ctx, t.models.rack(), t.models.prtCount(), t.models.counterLink());
    next.Lab_Number = "01100663";
    next.load();
    EXPECT_FALSE(next.isDiluted());
    EXPECT_EQ(next.lblDilution->text(), "DEFAULT SAMPLING\nNO DILUTION");
}

} // namespace
