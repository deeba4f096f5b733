/*
 * Checks Weights: how typed or balance input is accepted into Weight, with an alert for negative
 * values; how Save_Weight writes to a table chosen by test group and to lab_tracking, then updates
 * Status and dflt_Weight; and how test groups map to table suffixes.
 */
#include "results/Weights.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

struct AssignCase {
    QVariant input;
    bool accepted;
    QString weight; // Weight afterwards; it starts as "7"
    bool alert;
};

// Accepted input is a plain number, optionally padded and followed by a lower-case g, or empty,
// which clears the weight. Null, text, other units and "G" are refused without an alert, while
// negative numbers are refused with one.
TEST(WeightAssigned, TypedAndBalanceReadings) {
    const QVector<AssignCase> cases{
        {"12.5", true, "12.5", false},   {" 12.5 g", true, "12.5", false},
        {"12.5g", true, "12.5", false},  {"0", true, "0", false},
        {12.25, true, "12.25", false},   {"", true, "", false},
        {QVariant(), false, "7", false}, {"-3", false, "7", true},
        {"-0.5 g", false, "7", true},    {"abc", false, "7", false},
        {"5 kg", false, "7", false},     {"12.5 G", false, "7", false}};
    for (const AssignCase& c : cases) {
        TestContext t;
        Weights w(t.ctx);
        w.Weight = "7";
        const std::string label = c.input.toString().toStdString();
        EXPECT_EQ(w.Weight_Assigned(c.input), c.accepted) << label;
        EXPECT_EQ(w.Weight, c.weight) << label;
        if (c.alert)
            EXPECT_EQ(t.dialogs->alerts, QStringList{"A negative weight value is not a valid"})
                << label;
        else
            EXPECT_TRUE(t.dialogs->alerts.isEmpty()) << label;
    }
}

// The Weight of "5.125" differs from the empty dflt_Weight, so each test starts with a change to
// save.
struct WeightSave : ::testing::Test {
    WeightSave() : w(t.ctx) {
        w.Lab_Id = "9001";
        w.Run_No = 1;
        w.Test_Group = "TBN";
        w.Status = "READY";
        w.dflt_Weight = "";
        w.Weight = "5.125";
    }
    TestContext t;
    Weights w;
};

// A save sends two statements, sets Status to DONE and takes the weight as the new default, so an
// immediate second save finds no change.
TEST_F(WeightSave, SavedWeightFinishesTheWeighing) {
    EXPECT_TRUE(w.Save_Weight(123));
    EXPECT_EQ(t.lims->statements.size(), 2);
    EXPECT_TRUE(t.lims->statements.first().startsWith("update lab.dbo.testgroup_tbn set"));
    EXPECT_EQ(w.Status, "DONE");
    EXPECT_EQ(w.Weight, "5.125");
    EXPECT_EQ(w.dflt_Weight, "5.125");
    EXPECT_FALSE(w.isChanged());
    // Nothing changed since: nothing is written.
    EXPECT_FALSE(w.Save_Weight(123));
    EXPECT_EQ(t.lims->statements.size(), 2);
}

// Clearing a saved weight writes null and puts Status back to READY.
TEST_F(WeightSave, ClearedWeightPutsTheSampleBackToBeWeighed) {
    w.dflt_Weight = "5.125";
    w.Weight = "";
    w.Status = "DONE";
    EXPECT_TRUE(w.Save_Weight(123));
    EXPECT_EQ(w.Status, "READY");
    EXPECT_TRUE(t.lims->statements.first().contains("weight =  null  where"));
}

TEST_F(WeightSave, FailedUpdateKeepsStatusAndWeightForARetry) {
    // In the first pass the first update fails; in the second pass the first update succeeds and
    // the second fails. Either way Status, Weight and dflt_Weight are left as they were.
    for (int failing = 0; failing < 2; ++failing) {
        t.lims->statements.clear();
        if (failing == 1)
            t.lims->push(StatementOutcome{});
        t.lims->pushError(1205, "Transaction was deadlocked");
        EXPECT_FALSE(w.Save_Weight(123));
        EXPECT_EQ(t.lims->statements.size(), failing + 1);
        EXPECT_EQ(w.Status, "READY");
        EXPECT_EQ(w.Weight, "5.125");
        EXPECT_EQ(w.dflt_Weight, "");
    }
    // The retry sends the same weight, not a doubly quoted one.
    t.lims->statements.clear();
    EXPECT_TRUE(w.Save_Weight(123));
    // The retry quotes the weight once.
    EXPECT_TRUE(t.lims->statements.first().contains("weight =  '5.125'  where"));
}

TEST_F(WeightSave, NothingIsWrittenForOtherGroupsOrAnUnusableLabId) {
    // Unknown groups, including " KF" with a leading space, send nothing, as does a Lab_Id that is
    // not a plain number.
    for (const char* group : {"PrtCount", "", " KF", "TAN"}) {
        w.Test_Group = group;
        EXPECT_FALSE(w.Save_Weight(123)) << group;
    }
    w.Test_Group = "KF";
    w.Lab_Id = "9001; delete";
    EXPECT_FALSE(w.Save_Weight(123));
    EXPECT_TRUE(t.lims->statements.isEmpty());
    EXPECT_EQ(w.Status, "READY");
}

// Known groups map case-insensitively to lower-case suffixes with spaces removed, except
// SpecGravity, which keeps its spelling. "TAN" gets no suffix.
TEST(WeightSuffix, TestGroupsInAnyCase) {
    const QVector<std::pair<const char*, const char*>> cases{
        {"KF", "kf"},          {"kf", "kf"},
        {"TAN MAN", "tanman"}, {"tan auto", "tanauto"},
        {"TBN", "tbn"},        {"SpecGravity", "SpecGravity"}};
    for (const auto& [group, suffix] : cases)
        EXPECT_EQ(Weights::tableSuffix(group), QString(suffix)) << group;
    EXPECT_FALSE(Weights::tableSuffix("TAN"));
}

} // namespace
