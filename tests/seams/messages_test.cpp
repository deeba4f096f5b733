/*
 * Checks Show_Alert and Show_Message against the dialogs that TestContext records: an alert
 * ignores blank text, and a status message also raises a wait box.
 */
#include "seams/Messages.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

TEST(ShowAlert, BlankTextShowsNothing) {
    TestContext t;
    Show_Alert(t.ctx, "   ");
    Show_Alert(t.ctx, "");
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
    Show_Alert(t.ctx, "No records found!");
    EXPECT_EQ(t.dialogs->alerts, QStringList{"No records found!"});
}

TEST(ShowMessage, ShowsThenRemovesAndReturnsPreviousStatus) {
    TestContext t;
    t.ctx.setStatusText("ready");
    // Show_Message returns the status it replaces and stores the new one in lower case. The wait
    // box keeps its first text until an empty message removes it, and that empty text is recorded
    // last.
    EXPECT_EQ(Show_Message(t.ctx, "RETRIEVING RACK INFORMATION"), "ready");
    EXPECT_EQ(t.ctx.statusText(), "retrieving rack information");
    EXPECT_TRUE(t.dialogs->waitBoxVisible());
    // A second text while the box is up leaves the box as it is.
    Show_Message(t.ctx, "OTHER");
    EXPECT_EQ(t.dialogs->waitBoxes, QStringList{"RETRIEVING RACK INFORMATION"});
    EXPECT_EQ(Show_Message(t.ctx, ""), "other");
    EXPECT_FALSE(t.dialogs->waitBoxVisible());
    EXPECT_EQ(t.dialogs->waitBoxes.last(), "");
}

} // namespace
