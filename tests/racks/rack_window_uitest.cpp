#include "app/ui/UiWindows.h"
#include "bath/ui/Form_Test.h"
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "racks/RackLims.h"
#include "racks/ui/Form_Rack.h"
#include "racks/ui/Form_Search.h"
#include "session/ui/Form_Header.h"
#include "session/ui/Form_Login.h"
#include "support/ScriptedActions.h"
#include "support/TestContext.h"
#include "support/WhenModal.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The rack window over the small laboratory.
struct RackWindowFixture : RackLimsFixture {
    Windows windows{t.models};
    Form_Login& login = windows.login;
    Form_Header& header = windows.header;
    Form_Test& test = windows.test;
    Form_Rack& rack = windows.rack;
};

TEST_F(RackWindowFixture, LoadTakesTheFirstRackAndAcquiresIt) {
    rack.Form_Load();
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-01");
    EXPECT_EQ(acquisitions(), QStringList{"'GET'"});
    EXPECT_EQ(rack.lbl_rackDesc->text(), "PC-RACK-01");
    EXPECT_TRUE(rack.bttn_Nav[1]->isVisibleTo(&rack));  // NEXT
    EXPECT_FALSE(rack.bttn_Nav[0]->isVisibleTo(&rack)); // no PREV on the first rack
    EXPECT_TRUE(rack.bttn_Nav[2]->isVisibleTo(&rack));
    EXPECT_EQ(rack.session().positions[0].status, "READY");
    EXPECT_EQ(rack.tiles[0].border, (Rgb{65, 203, 81}));
    EXPECT_TRUE(rack.img_rush->isVisibleTo(&rack));
    EXPECT_FALSE(rack.img_retest->isVisibleTo(&rack));
}

// Each tile shows its sample, its target weight and its priority and run; an empty position
// shows nothing. A touch on the tile selects the sample, which turns the tile white.
TEST_F(RackWindowFixture, TilesShowTheirSamplesAndTheSelection) {
    rack.resize(640, 900);
    rack.Form_Load();
    const RackPositions* first = t.models.rack().Pos(1);
    ASSERT_NE(first, nullptr);
    const RackTileView* tile = rack.tiles[0].shape;
    EXPECT_TRUE(tile->sampleShown());
    EXPECT_EQ(tile->sampleText(), "\n01100660");
    EXPECT_EQ(tile->infoText(), first->TargetWeight);
    EXPECT_EQ(tile->resultText(), "NORMAL  run 1");
    EXPECT_EQ(tile->sampleColour(), (Rgb{255, 255, 255}));
    EXPECT_EQ(tile->infoColour(), (Rgb{233, 176, 25}));
    EXPECT_FALSE(tile->picturesShown());
    const RackTileView* empty = rack.tiles[1].shape;
    EXPECT_FALSE(empty->sampleShown());
    EXPECT_EQ(empty->infoText(), "");
    EXPECT_EQ(empty->resultText(), "");

    rack.show();
    QTest::mouseClick(rack.tiles[0].shape, Qt::LeftButton);
    EXPECT_EQ(rack.state.Selected_Pos, 0);
    EXPECT_EQ(rack.tiles[0].back, (Rgb{255, 255, 255}));
    EXPECT_EQ(tile->sampleColour(), (Rgb{74, 80, 85}));
}

TEST_F(RackWindowFixture, NextReleasesThenLoadsTheNextRack) {
    rack.Form_Load();
    rack.bttn_Nav_Click(1);
    EXPECT_EQ(acquisitions(), (QStringList{"'GET'", "'PUT'", "'GET'"}));
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-02");
    rack.bttn_Nav_Click(1);
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-03-LONGNAME");
    EXPECT_EQ(rack.lbl_rackDesc->text(), "PC-RACK-03-LONG...");
    EXPECT_EQ(rack.lbl_rackDesc->toolTip(), "PC-RACK-03-LONGNAME");
    EXPECT_FALSE(rack.bttn_Nav[1]->isVisibleTo(&rack)); // no NEXT on the last rack
    EXPECT_TRUE(rack.bttn_Nav[0]->isVisibleTo(&rack));
}

TEST_F(RackWindowFixture, PriorityFilterWithAndWithoutRacks) {
    rack.Form_Load();
    filterFinds = false;
    rack.priority_Click("RUSH");
    EXPECT_EQ(t.dialogs->alerts, QStringList{"No records found!"});
    EXPECT_EQ(rack.state.Priority_Filter, "");
    EXPECT_EQ(rack.activePriorityButton(), nullptr);

    filterFinds = true;
    // The filtered list opens the search window for the technician, who takes the second rack.
    int listed = -1;
    whenModal<Form_Search>([&](Form_Search& search) {
        listed = search.lst_os->count();
        search.lst_os->setCurrentRow(1);
        search.lbl_getRack_Click();
    });
    rack.priority_Click("RUSH");
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(rack.state.Priority_Filter, "RUSH");
    EXPECT_EQ(rack.activePriorityButton(), rack.img_rush);
    EXPECT_TRUE(t.lims->statements.join("\n").contains("@priority = 'RUSH'"));
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-02");
}

TEST_F(RackWindowFixture, SelectingASampleSendsItToTheBath) {
    rack.Form_Load();
    rack.lbl_sample_Click(0);
    EXPECT_EQ(rack.state.Selected_Pos, 0);
    EXPECT_EQ(rack.state.Edited_Sample, "01100660");
    EXPECT_FALSE(rack.state.Results_Saved);
    EXPECT_EQ(test.bench.bath[0].labNumber(), "01100660");
    // An empty tile does not react.
    rack.lbl_sample_Click(5);
    EXPECT_EQ(rack.state.Selected_Pos, 0);
    rack.img_save_Click();
    EXPECT_TRUE(rack.state.Results_Saved);
}

TEST_F(RackWindowFixture, ToolboxChoices) {
    // Closed without a choice: nothing happens.
    header.img_config_Click();
    EXPECT_TRUE(t.dialogs->waitBoxes.isEmpty());

    // Settings reload keeps the wait box up for two whole seconds of the clock.
    QFile settings(dir.filePath("settings.txt"));
    settings.open(QIODevice::WriteOnly);
    settings.write("INSTRUMENT_ID;PC777;instrument\n");
    settings.close();
    t.dialogs->onProcessEvents = [this] {
        t.clock->advanceMs(250);
    };
    t.dialogs->setNextToolboxChoice("SETTINGS");
    header.img_config_Click();
    EXPECT_EQ(t.dialogs->waitBoxes, (QStringList{"Initializing software settings", ""}));
    EXPECT_GE(t.dialogs->processEventsCalls, 8);
    EXPECT_EQ(t.models.station().Instrument_Id, "PC777");
}

TEST_F(RackWindowFixture, RackHeldElsewhereShowsTheLimsMessageOnTheNextSample) {
    heldElsewhere = true;
    rack.Form_Load();
    EXPECT_EQ(t.models.rack().Rack_Status, "Rack is in use by Rosa at SCREENING");
    EXPECT_EQ(t.models.rack().Curr_Station, "SCREENING");
    rack.lbl_sample_Click(0);
    EXPECT_EQ(rack.lbl_RackStatus->text(), "Rack is in use by Rosa at SCREENING");
}

TEST_F(RackWindowFixture, NoPrioritiesShowNoPriorityButtons) {
    noPriorities = true;
    rack.Form_Load();
    for (ClickLabel* button : {rack.img_retest, rack.img_rush, rack.img_urgent, rack.img_critical})
        EXPECT_FALSE(button->isVisibleTo(&rack)) << button->objectName().toStdString();
}

TEST_F(RackWindowFixture, LimsDownDuringNavigationKeepsTheWindowWaiting) {
    rack.Form_Load();
    t.lims->fallback = [](const QString& sql) {
        StatementOutcome down;
        if (!sql.startsWith("exec labrack.dbo.rack_acquisition_upd"))
            down.errors.append(DbError{-2147467259, "[unixODBC] Server unreachable"});
        return down;
    };
    bool shownEmpty = false;
    whenModal<Form_Search>([&](Form_Search& search) {
        shownEmpty = search.lst_os->count() == 0;
        search.lbl_exit_Click();
    });
    rack.bttn_Nav_Click(1);
    EXPECT_TRUE(shownEmpty);
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-01"); // still displayed, already released
    EXPECT_EQ(acquisitions().last(), "'PUT'");
    EXPECT_TRUE(t.dialogs->alerts.first().contains("Server unreachable"));
}

TEST_F(RackWindowFixture, ToolboxRunAndCheckCountWithoutABathPosition) {
    auto actions = std::make_shared<ScriptedActions>();
    test.bench.setActionRunner(actions);
    t.dialogs->setNextToolboxChoice("RUN");
    header.img_config_Click();
    t.dialogs->setNextToolboxChoice("CHECK");
    header.img_config_Click();
    EXPECT_EQ(actions->asked, (QStringList{"SINGLE", "CHECK"}));
    EXPECT_EQ(actions->indexes, (QList<int>{-1, -1}));
}

// While the search window steps to the next rack, a second NEXT and a tile touch are ignored:
// the rack is released and the next one loaded and acquired once.
TEST_F(RackWindowFixture, SecondRequestDuringTheStepIsIgnored) {
    rack.Form_Load();
    const int listedBefore = int(
        std::count_if(t.lims->statements.begin(), t.lims->statements.end(), [](const QString& sql) {
            return sql.startsWith("labrack.dbo.outstanding_racks");
        }));
    rack.show();
    bool fired = false;
    QTimer::singleShot(200, [&] {
        fired = true;
        // Touches on the rack window while the step runs: dropped, not kept for later.
        QTest::mouseClick(rack.bttn_Nav[1], Qt::LeftButton);
        QTest::mouseClick(rack.tiles[0].shape, Qt::LeftButton);
        // A second request that comes by another way is ignored too.
        emit rack.bttn_Nav[1]->clicked();
        rack.lbl_sample_Click(0);
    });
    rack.bttn_Nav_Click(1);
    EXPECT_TRUE(fired);
    QApplication::processEvents();
    EXPECT_EQ(acquisitions(), (QStringList{"'GET'", "'PUT'", "'GET'"}));
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-02");
    const int listed = int(
        std::count_if(t.lims->statements.begin(), t.lims->statements.end(), [](const QString& sql) {
            return sql.startsWith("labrack.dbo.outstanding_racks");
        }));
    EXPECT_EQ(listed - listedBefore, 1);
    EXPECT_TRUE(test.bench.bath[0].isFree());
    // Once the step is over the window takes touches again.
    rack.lbl_sample_Click(0);
    EXPECT_EQ(test.bench.bath[0].labNumber(), "01100661");
}

// FIND on a rack found by lab number: the wait box is down while the search window waits, and
// FIND stays on the rack window afterwards (PREV and NEXT go).
TEST_F(RackWindowFixture, FindByLabNumberKeepsFindAndTheWaitBoxIsDown) {
    rack.Form_Load();
    bool waitBoxUp = true;
    whenModal<Form_Search>([&](Form_Search& search) {
        waitBoxUp = t.dialogs->waitBoxVisible();
        for (int d : {1, 1, 0, 0, 6, 6, 2})
            search.lbl_no_Click(d);
        search.lbl_Go_Click();
    });
    rack.bttn_Nav_Click(2);
    EXPECT_FALSE(waitBoxUp);
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-03-LONGNAME");
    EXPECT_FALSE(rack.bttn_Nav[0]->isVisibleTo(&rack));
    EXPECT_FALSE(rack.bttn_Nav[1]->isVisibleTo(&rack));
    EXPECT_TRUE(rack.bttn_Nav[2]->isVisibleTo(&rack));
    EXPECT_EQ(rack.state.Edited_Sample, "01100662");
    EXPECT_FALSE(t.dialogs->waitBoxVisible());
}

// The test window's oldest rack opens that rack in the rack window, through the rack session:
// neither window knows the other.
TEST_F(RackWindowFixture, OldestRackOfTheBathOpensInTheRackWindow) {
    rack.Form_Load();
    test.bench.lbl_rackName = "PC-RACK-02";
    test.refreshView();
    QTest::mouseClick(test.lbl_rackName, Qt::LeftButton);
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-02");
    EXPECT_EQ(rack.lbl_rackDesc->text(), "PC-RACK-02");
    EXPECT_EQ(acquisitions().last(), "'GET'");
}

} // namespace
