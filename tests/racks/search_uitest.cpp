/*
 * Drives Form_Search over a RackSearch model, with racks and lab numbers answered by
 * SearchLimsFixture. Each test builds its own model and form over the fixture's shared state and
 * calls load before it touches them. The tests cover the digit pad and its padding on GO, which
 * rack the list makes the selection, and how the activity state changes while the window is open.
 */
#include "racks/RackSearch.h"
#include "racks/SearchLims.h"
#include "racks/ui/Form_Search.h"
#include "seams/Activity.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

struct SearchFixture : SearchLimsFixture {};

// The entry shows digits as they are typed and is padded only on GO.
TEST_F(SearchFixture, DigitPadShowsTheEntryPaddedToEightDigits) {
    RackSearch model(t.ctx, t.models.rack(), t.models.station(), state);
    Form_Search search(t.ctx, model);
    search.load();
    for (int d : {1, 2, 3})
        search.lbl_no_Click(d);
    EXPECT_EQ(search.txt_wo->text(), "123");
    // Set before GO, because GO looks the lab number up and stores that rack in Sel_Rack.
    sampleRack = "PC-B";
    search.lbl_Go_Click();
    EXPECT_EQ(search.txt_wo->text(), "00000123");
    EXPECT_EQ(model.Sel_Rack, "PC-B");

    search.lbl_Clear_Click();
    EXPECT_EQ(search.txt_wo->text(), "");
    // Nine clicks leave eight digits, so the entry stops taking digits at eight.
    for (int d = 1; d <= 9; ++d)
        search.lbl_no_Click(d);
    EXPECT_EQ(search.txt_wo->text(), "12345678");
}

TEST_F(SearchFixture, OneRackListedIsSelected) {
    // With one rack listed, load makes row 0 current and selected, so TAKE RACK works at once.
    racks = {"ONLY"};
    RackSearch model(t.ctx, t.models.rack(), t.models.station(), state);
    Form_Search search(t.ctx, model);
    EXPECT_FALSE(search.load());
    EXPECT_EQ(search.lst_os->currentRow(), 0);
    search.lbl_getRack_Click();
    EXPECT_EQ(model.Sel_Rack, "ONLY");
}

// The list's current row is 0 as soon as it has the focus; TAKE RACK takes only a selected rack.
TEST_F(SearchFixture, TakeRackWithNothingSelectedTakesNothing) {
    RackSearch model(t.ctx, t.models.rack(), t.models.station(), state);
    Form_Search search(t.ctx, model);
    EXPECT_FALSE(search.load());
    // NoUpdate makes row 0 current without selecting it, and that is not enough for TAKE RACK.
    search.lst_os->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    ASSERT_EQ(search.lst_os->currentRow(), 0);
    search.lbl_getRack_Click();
    EXPECT_EQ(model.Sel_Rack, "");
    EXPECT_EQ(model.Sel_Index, -1);

    // The default form of setCurrentRow also selects the row, so the rack is taken with its index.
    search.lst_os->setCurrentRow(2);
    search.lbl_getRack_Click();
    EXPECT_EQ(model.Sel_Rack, "PC-C");
    EXPECT_EQ(model.Sel_Index, 2);
}

TEST_F(SearchFixture, ExitRestoresTheLoginState) {
    // The state before the window opens; load switches it to IDLE, and by the end of the scope it
    // is ACTIVE again.
    t.ctx.activity().setState("ACTIVE");
    {
        RackSearch model(t.ctx, t.models.rack(), t.models.station(), state);
        Form_Search search(t.ctx, model);
        search.load();
        EXPECT_EQ(t.ctx.activity().state(), "IDLE");
        search.lbl_exit_Click();
        EXPECT_EQ(model.Sel_Index, -1);
    }
    EXPECT_EQ(t.ctx.activity().state(), "ACTIVE");
}

} // namespace
