/*
 * Tests RackSession against the fixture's small laboratory of three racks, with a real TestBench
 * bath and a scripted search display. Form_Load acquires the first rack ('GET'), and every move or
 * exit releases it first ('PUT'), which acquisitions() records in order. Navigation buttons 0, 1
 * and 2 are PREV, NEXT and the lab-number find. Automatic choices are counted rather than shown,
 * while a shown search is answered by the technician callback or closed. The cases cover
 * navigation, unsaved-result prompts, the priority filter, sample selection into the bath, a rack
 * held elsewhere, a LIMS outage, exit and screening completion.
 */
#include "bath/TestBench.h"
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "racks/RackLims.h"
#include "racks/RackSearch.h"
#include "racks/RackSession.h"
#include "support/TestContext.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The search as the technician would use it: automatic choices are taken at once, a shown
// search is answered by the script (or closed when there is none).
struct ScriptedSearch : RackSearchDisplay {
    // Counts automatic choices only; the search has already chosen by the time this is called.
    void waitForAutomaticChoice(RackSearch&) override { ++waits; }
    void chooseShown(RackSearch& search) override {
        ++shown;
        listed.append(search.racks);
        // The && keeps an unset std::function from being called; it also records whether the wait
        // box was up while the list was shown.
        waitBoxUp.append(waitBoxVisible && waitBoxVisible());
        if (technician)
            technician(search);
        else
            search.exit();
    }
    int waits = 0;
    int shown = 0;
    QList<QStringList> listed;
    QList<bool> waitBoxUp;
    std::function<bool()> waitBoxVisible;
    std::function<void(RackSearch&)> technician;
};

// The rack session over the small laboratory, with a real bath and a scripted search.
struct RackSessionFixture : RackLimsFixture {
    // The lambda captures this, so the fixture must not be copied. Bench and display are set
    // before any test calls Form_Load.
    RackSessionFixture() {
        search.waitBoxVisible = [this] {
            return t.dialogs->waitBoxVisible();
        };
        session.setBench(&bench);
        session.setSearchDisplay(&search);
    }

    // References into the base's context, bound after the base and so after t exists.
    TestBench& bench = t.models.bench();
    ScriptedSearch search;
    RackSession& session = t.models.rackSession();
};

// The first rack is taken automatically (one wait, nothing shown). PREV is hidden on it, and at
// least kMinTiles tiles are shown.
TEST_F(RackSessionFixture, LoadTakesTheFirstRackAndAcquiresIt) {
    session.Form_Load();
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-01");
    EXPECT_EQ(acquisitions(), QStringList{"'GET'"});
    EXPECT_EQ(search.waits, 1);
    EXPECT_EQ(search.shown, 0);
    EXPECT_TRUE(session.navShown[1]);  // NEXT
    EXPECT_FALSE(session.navShown[0]); // no PREV on the first rack
    EXPECT_TRUE(session.navShown[2]);
    EXPECT_TRUE(session.pointerShown);
    EXPECT_EQ(session.positions[0].status, "READY");
    EXPECT_EQ(session.positions[0].sampleNumber, "01100660");
    EXPECT_EQ(session.shownPositions, RackSession::kMinTiles);
    EXPECT_EQ(session.priorities, (QStringList{"RUSH", "URGENT"}));
}

// Every step releases the current rack before acquiring the next, and NEXT disappears on the last
// rack.
TEST_F(RackSessionFixture, NextReleasesThenLoadsTheNextRack) {
    session.Form_Load();
    session.bttn_Nav_Click(1);
    EXPECT_EQ(acquisitions(), (QStringList{"'GET'", "'PUT'", "'GET'"}));
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-02");
    EXPECT_TRUE(session.navShown[0]);
    EXPECT_TRUE(session.navShown[1]);
    session.bttn_Nav_Click(1);
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-03-LONGNAME");
    EXPECT_FALSE(session.navShown[1]); // no NEXT on the last rack
    EXPECT_TRUE(session.navShown[0]);
    session.bttn_Nav_Click(0);
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-02");
    EXPECT_EQ(search.shown, 0);
}

// "SAVE EDITED RESULTS?" is asked whenever an edited sample is unsaved. The rack is released
// whatever the answer, but closing the question leaves it on PC-RACK-01.
TEST_F(RackSessionFixture, UnsavedResultsAskBeforeMovingOn) {
    session.Form_Load();
    struct Case {
        int answer;
        bool moves;
    };
    for (const Case c : {Case{AnswerYes, true}, Case{AnswerNo, true}, Case{AnswerClosed, false}}) {
        t.models.rack().Rack_Desc = "PC-RACK-01";
        t.models.rack().Rack_id = "101";
        session.state.Edited_Sample = "01100660";
        session.state.Results_Saved = false;
        t.dialogs->setNextAnswer(c.answer);
        const int before = acquisitions().size();
        session.bttn_Nav_Click(1);
        EXPECT_EQ(t.dialogs->questions.last(), "SAVE EDITED RESULTS?");
        EXPECT_EQ(acquisitions().value(before), "'PUT'"); // released in every case
        EXPECT_EQ(t.models.rack().Rack_Desc == "PC-RACK-02", c.moves) << c.answer;
    }
}

// With no match, an alert is shown, the filter stays empty and no list appears. With matches, the
// filtered list of three is shown and the technician's pick becomes the rack. The ALL button drops
// the filter and goes back to PC-RACK-01.
TEST_F(RackSessionFixture, PriorityFilterWithAndWithoutRacks) {
    session.Form_Load();
    filterFinds = false;
    EXPECT_FALSE(session.priority_Click("RUSH"));
    EXPECT_EQ(t.dialogs->alerts, QStringList{"No records found!"});
    EXPECT_EQ(session.state.Priority_Filter, "");
    EXPECT_EQ(session.activePriority, "");
    EXPECT_EQ(search.shown, 0);

    filterFinds = true;
    // The filtered list is shown to the technician, who takes the second rack.
    search.technician = [](RackSearch& s) {
        s.takeRack(1);
    };
    EXPECT_TRUE(session.priority_Click("RUSH"));
    ASSERT_EQ(search.shown, 1);
    EXPECT_EQ(search.listed.last().size(), 3);
    EXPECT_EQ(session.state.Priority_Filter, "RUSH");
    EXPECT_EQ(session.activePriority, "RUSH");
    EXPECT_TRUE(t.lims->statements.join("\n").contains("@priority = 'RUSH'"));
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-02");

    // ALL drops the filter and goes back to the first rack.
    session.img_Priority_Click();
    EXPECT_EQ(session.state.Priority_Filter, "");
    EXPECT_EQ(session.activePriority, "");
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-01");
}

// Selecting a filled position marks it edited and unsaved, turns the save button on, loads its lab
// number into the first bath slot and emits positionSelected with its index.
TEST_F(RackSessionFixture, SelectingASampleSendsItToTheBath) {
    session.Form_Load();
    QList<int> selected;
    QObject::connect(&session, &RackSession::positionSelected,
                     [&](int index) { selected.append(index); });
    EXPECT_TRUE(session.lbl_sample_Click(0));
    EXPECT_EQ(session.state.Selected_Pos, 0);
    EXPECT_EQ(session.state.Edited_Sample, "01100660");
    EXPECT_FALSE(session.state.Results_Saved);
    EXPECT_EQ(session.saveState, "on");
    EXPECT_EQ(bench.bath[0].labNumber(), "01100660");
    EXPECT_EQ(selected, QList<int>{0});
    // An empty position does not react.
    EXPECT_FALSE(session.lbl_sample_Click(5));
    EXPECT_EQ(session.state.Selected_Pos, 0);
    session.img_save_Click();
    EXPECT_TRUE(session.state.Results_Saved);
}

// Without a bench, a click selects nothing and the state keeps its defaults.
TEST_F(RackSessionFixture, WithoutABathNoSampleIsSelected) {
    session.Form_Load();
    session.setBench(nullptr);
    EXPECT_FALSE(session.lbl_sample_Click(0));
    EXPECT_EQ(session.state.Selected_Pos, -1);
    EXPECT_EQ(session.state.Edited_Sample, "");
}

// "1100662" pads to "01100662", whose rack is PC-RACK-03-LONGNAME. A rack found by sample hides
// PREV and NEXT, keeps the find button, and opens the sample in the bath.
TEST_F(RackSessionFixture, FindByLabNumberOpensTheSampleAndKeepsFind) {
    session.Form_Load();
    search.technician = [](RackSearch& s) {
        for (int d : {1, 1, 0, 0, 6, 6, 2})
            s.digit(d);
        s.findLabNumber();
    };
    session.bttn_Nav_Click(2);
    ASSERT_EQ(search.shown, 1);
    EXPECT_EQ(search.waitBoxUp, QList<bool>{false}); // the wait box is down while it waits
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-03-LONGNAME");
    EXPECT_FALSE(session.navShown[0]);
    EXPECT_FALSE(session.navShown[1]);
    EXPECT_TRUE(session.navShown[2]);
    EXPECT_EQ(session.state.Edited_Sample, "01100662");
    EXPECT_EQ(bench.bath[0].labNumber(), "01100662");
    EXPECT_FALSE(t.dialogs->waitBoxVisible());
}

// When the rack is held elsewhere, the LIMS message replaces Rack_Status and only reaches the
// session's status line on the next sample click.
TEST_F(RackSessionFixture, RackHeldElsewhereShowsTheLimsMessageOnTheNextSample) {
    heldElsewhere = true;
    session.Form_Load();
    EXPECT_EQ(t.models.rack().Rack_Status, "Rack is in use by Rosa at SCREENING");
    EXPECT_EQ(t.models.rack().Curr_Station, "SCREENING");
    session.lbl_sample_Click(0);
    EXPECT_EQ(session.rackStatus, "Rack is in use by Rosa at SCREENING");
}

TEST_F(RackSessionFixture, NoPrioritiesListNoPriorityButtons) {
    noPriorities = true;
    session.Form_Load();
    EXPECT_TRUE(session.priorities.isEmpty());
}

// Every statement except the acquisition update fails, so the rack is still released but the
// search list comes up empty. The old rack stays on screen, and the alert carries the driver
// message.
TEST_F(RackSessionFixture, LimsDownDuringNavigationKeepsTheRackShown) {
    session.Form_Load();
    t.lims->fallback = [](const QString& sql) {
        StatementOutcome down;
        if (!sql.startsWith("exec labrack.dbo.rack_acquisition_upd"))
            down.errors.append(DbError{-2147467259, "[unixODBC] Server unreachable"});
        return down;
    };
    session.bttn_Nav_Click(1);
    ASSERT_EQ(search.shown, 1);
    EXPECT_TRUE(search.listed.last().isEmpty());
    EXPECT_EQ(t.models.rack().Rack_Desc, "PC-RACK-01"); // still displayed, already released
    EXPECT_EQ(acquisitions().last(), "'PUT'");
    EXPECT_TRUE(t.dialogs->alerts.first().contains("Server unreachable"));
}

TEST_F(RackSessionFixture, ExitReleasesTheRackAndEndsTheProgram) {
    session.Form_Load();
    session.lbl_exit_Click();
    EXPECT_EQ(acquisitions().last(), "'PUT'");
    EXPECT_EQ(t.programEnds, 1);
}

// Closing the question cancels the exit and keeps the rack acquired; answering No releases the
// rack and ends the program.
TEST_F(RackSessionFixture, ExitWithUnsavedResultsCanStay) {
    session.Form_Load();
    session.state.Edited_Sample = "01100660";
    session.state.Results_Saved = false;
    t.dialogs->setNextAnswer(AnswerClosed);
    session.lbl_exit_Click();
    EXPECT_EQ(t.programEnds, 0);
    EXPECT_EQ(acquisitions().last(), "'GET'");
    t.dialogs->setNextAnswer(AnswerNo);
    session.lbl_exit_Click();
    EXPECT_EQ(t.programEnds, 1);
    EXPECT_EQ(acquisitions().last(), "'PUT'");
}

// Completion of the selected position at the screening stations.
TEST_F(RackSessionFixture, SelectedPositionCompleteAtScreeningWhenDone) {
    // Completion depends on the station. At SCREENING all three done flags are needed, SPAT needs
    // only the second flag, and VISUAL is not complete with that flag alone.
    t.models.employee().Station = "SCREENING";
    session.Form_Load();
    ASSERT_TRUE(session.lbl_sample_Click(0));
    EXPECT_FALSE(session.selectedComplete()); // READY: nothing done yet
    session.positions[0].done = {true, true, true};
    EXPECT_TRUE(session.selectedComplete());
    t.models.employee().Station = "SPAT";
    session.positions[0].done = {false, true, false};
    EXPECT_TRUE(session.selectedComplete());
    t.models.employee().Station = "VISUAL";
    EXPECT_FALSE(session.selectedComplete());
}

} // namespace
