/*
 * Tests RackSearch, which works on the model's rack and station plus the fixture's shared state
 * and rack list. It covers digit entry padded to eight digits, lookup of the rack that holds a lab
 * number, the automatic NEXT/PREV choice from the rack in hand, and holding the activity state at
 * IDLE while a search is open.
 */
#include "racks/Rack.h"
#include "racks/RackSearch.h"
#include "racks/SearchLims.h"
#include "seams/Activity.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

struct RackSearchFixture : SearchLimsFixture {};

// Three digits pad on the left to "00000123", and nine digits keep only the first eight.
// sampleRack is set just before the lookup, so that is the rack the fixture answers with.
TEST_F(RackSearchFixture, DigitPadPadsToEightDigitsAndFindsTheRack) {
    RackSearch search(t.ctx, t.models.rack(), t.models.station(), state);
    search.load();
    for (int d : {1, 2, 3})
        search.digit(d);
    sampleRack = "PC-B";
    search.findLabNumber();
    EXPECT_EQ(search.entry, "00000123");
    EXPECT_TRUE(t.lims->statements.last().contains("@lab_number = '00000123'"));
    EXPECT_TRUE(search.Found_By_Sample);
    EXPECT_TRUE(search.finished());
    EXPECT_EQ(search.Sel_Rack, "PC-B");
    EXPECT_EQ(search.Search_LabNo, "00000123");

    search.clearEntry();
    for (int d = 1; d <= 9; ++d)
        search.digit(d);
    EXPECT_EQ(search.entry, "12345678");
}

// When the sample is on no rack, nothing is selected and the search stays open for another entry.
TEST_F(RackSearchFixture, SampleOnNoRackKeepsTheSearchOpen) {
    t.models.rack().Rack_Desc = "PC-A";
    RackSearch search(t.ctx, t.models.rack(), t.models.station(), state);
    search.load();
    search.digit(7);
    search.findLabNumber();
    EXPECT_FALSE(search.Found_By_Sample);
    EXPECT_FALSE(search.finished());
    EXPECT_EQ(search.Sel_Rack, "");
}

// NEXT and PREV from the rack in hand; after a save the first rack is taken whatever the action.
TEST_F(RackSearchFixture, StepsThroughTheListAndStopsAtItsEnds) {
    struct Step {
        const char* current;
        const char* action;
        bool saved;
        const char* expected;
    };
    // PC-B steps to PC-C or PC-A; at either end the choice stays put. A rack no longer listed and
    // any action after a save both give the first rack, PC-A.
    const Step steps[] = {{"PC-B", "NEXT", false, "PC-C"}, {"PC-B", "PREV", false, "PC-A"},
                          {"PC-C", "NEXT", false, "PC-C"}, {"PC-A", "PREV", false, "PC-A"},
                          {"GONE", "NEXT", false, "PC-A"}, // a rack no longer listed: the first
                          {"PC-B", "NEXT", true, "PC-A"}};
    for (const Step& step : steps) {
        state.Results_Saved = step.saved;
        t.models.rack().Rack_Desc = step.current;
        RackSearch search(t.ctx, t.models.rack(), t.models.station(), state);
        search.Search_Action = step.action;
        ASSERT_TRUE(search.load());
        search.chooseAutomatically();
        EXPECT_EQ(search.Sel_Rack, step.expected)
            << step.current << " " << step.action << (step.saved ? " after a save" : "");
        EXPECT_EQ(search.Rack_Count, 3);
    }
}

// An empty list selects nothing but still finishes, so no caller waits on it.
TEST_F(RackSearchFixture, AnEmptyListChoosesNothing) {
    racks.clear();
    RackSearch search(t.ctx, t.models.rack(), t.models.station(), state);
    search.Search_Action = "NEXT";
    ASSERT_TRUE(search.load());
    search.chooseAutomatically();
    EXPECT_EQ(search.Sel_Rack, "");
    EXPECT_TRUE(search.finished());
}

// Load switches the activity to IDLE; the scope block ends the search, and only then is "ACTIVE"
// back, so the state is restored on destruction, not by exit(). exit() leaves Sel_Index at -1.
TEST_F(RackSearchFixture, HoldsStateIdleAndRestoresIt) {
    t.ctx.activity().setState("ACTIVE");
    {
        RackSearch search(t.ctx, t.models.rack(), t.models.station(), state);
        search.load();
        EXPECT_EQ(t.ctx.activity().state(), "IDLE");
        search.exit();
        EXPECT_EQ(search.Sel_Index, -1);
    }
    EXPECT_EQ(t.ctx.activity().state(), "ACTIVE");
}

} // namespace
