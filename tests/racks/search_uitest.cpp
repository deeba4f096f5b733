#include "racks/Form_Search.h"
#include "racks/Rack.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

struct SearchFixture : ::testing::Test {
    SearchFixture() {
        t.ctx.Test_Group = "PrtCount";
        t.lims->fallback = [this](const QString& sql) {
            if (sql.startsWith("labrack.dbo.outstanding_racks")) {
                QVector<ResultSet::Row> rows;
                for (int i = 0; i < racks.size(); ++i)
                    rows.append({100 + i, racks.at(i)});
                return rowsOutcome({"RACK_ID", "RACK_DESC"}, rows);
            }
            if (sql.startsWith("exec labrack.dbo.Get_RackSample"))
                return sampleRack.isEmpty() ? rowsOutcome({"RACK_DESC"}, {})
                                            : rowsOutcome({"RACK_DESC"}, {{sampleRack}});
            return StatementOutcome{};
        };
    }
    TestContext t;
    RackWindowState state;
    QStringList racks{"PC-A", "PC-B", "PC-C"};
    QString sampleRack;
};

TEST_F(SearchFixture, DigitPadPadsToEightDigitsAndFindsTheRack) {
    Form_Search search(t.ctx, state);
    search.load();
    for (int d : {1, 2, 3})
        search.lbl_no_Click(d);
    sampleRack = "PC-B";
    search.lbl_Go_Click();
    EXPECT_EQ(search.txt_wo->text(), "00000123");
    EXPECT_TRUE(t.lims->statements.last().contains("@lab_number = '00000123'"));
    EXPECT_TRUE(search.Found_By_Sample);
    EXPECT_EQ(search.Sel_Rack, "PC-B");
    EXPECT_EQ(search.Search_LabNo, "00000123");

    search.lbl_Clear_Click();
    for (int d = 1; d <= 9; ++d)
        search.lbl_no_Click(d);
    EXPECT_EQ(search.txt_wo->text(), "12345678");
}

TEST_F(SearchFixture, SampleOnNoRackKeepsTheWindowOpen) {
    t.ctx.rack().Rack_Desc = "PC-A";
    Form_Search search(t.ctx, state);
    search.load();
    search.lbl_no_Click(7);
    search.lbl_Go_Click();
    EXPECT_FALSE(search.Found_By_Sample);
    EXPECT_EQ(search.Sel_Rack, "");
}

TEST_F(SearchFixture, StepsThroughTheListAndStopsAtItsEnds) {
    struct Step {
        const char* current;
        const char* action;
        const char* expected;
    };
    const Step steps[] = {{"PC-B", "NEXT", "PC-C"},
                          {"PC-B", "PREV", "PC-A"},
                          {"PC-C", "NEXT", "PC-C"},
                          {"PC-A", "PREV", "PC-A"},
                          {"GONE", "NEXT", "PC-A"}}; // a rack no longer listed: the first one
    for (const Step& step : steps) {
        state.Results_Saved = false;
        t.ctx.rack().Rack_Desc = step.current;
        Form_Search search(t.ctx, state);
        search.Search_Action = step.action;
        ASSERT_TRUE(search.load());
        search.Timer1_Timer();
        EXPECT_EQ(search.Sel_Rack, step.expected) << step.current << " " << step.action;
        EXPECT_EQ(search.Rack_Count, 3);
    }
}

TEST_F(SearchFixture, AfterASaveTheFirstRackIsTaken) {
    state.Results_Saved = true;
    t.ctx.rack().Rack_Desc = "PC-B";
    Form_Search search(t.ctx, state);
    search.Search_Action = "NEXT";
    search.load();
    search.Timer1_Timer();
    EXPECT_EQ(search.Sel_Rack, "PC-A");
}

TEST_F(SearchFixture, OneRackListedIsSelectedAndAnEmptyListChoosesNothing) {
    racks = {"ONLY"};
    {
        Form_Search search(t.ctx, state);
        EXPECT_FALSE(search.load());
        EXPECT_EQ(search.lst_os->currentRow(), 0);
        search.lbl_getRack_Click();
        EXPECT_EQ(search.Sel_Rack, "ONLY");
    }
    racks.clear();
    Form_Search search(t.ctx, state);
    search.Search_Action = "NEXT";
    ASSERT_TRUE(search.load());
    search.Timer1_Timer();
    EXPECT_EQ(search.Sel_Rack, "");
}

TEST_F(SearchFixture, HoldsStateIdleAndRestoresIt) {
    t.ctx.App_State = "ACTIVE";
    {
        Form_Search search(t.ctx, state);
        search.load();
        EXPECT_EQ(t.ctx.App_State, "IDLE");
        search.lbl_exit_Click();
        EXPECT_EQ(search.Sel_Index, -1);
    }
    EXPECT_EQ(t.ctx.App_State, "ACTIVE");
}

// The list's current row is 0 as soon as it has the focus; TAKE RACK takes only a selected rack.
TEST_F(SearchFixture, TakeRackWithNothingSelectedTakesNothing) {
    Form_Search search(t.ctx, state);
    EXPECT_FALSE(search.load());
    search.lst_os->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    ASSERT_EQ(search.lst_os->currentRow(), 0);
    search.lbl_getRack_Click();
    EXPECT_EQ(search.Sel_Rack, "");
    EXPECT_EQ(search.Sel_Index, -1);

    search.lst_os->setCurrentRow(2);
    search.lbl_getRack_Click();
    EXPECT_EQ(search.Sel_Rack, "PC-C");
    EXPECT_EQ(search.Sel_Index, 2);
}

} // namespace
