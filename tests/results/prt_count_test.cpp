#include "results/PrtCount.h"
#include "shell/Employee.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

const QStringList kSaveCols{"STATUS", "LAB_ID", "LAB_CODE", "RUN_NO"};

struct ParticleCount : ::testing::Test {
    ParticleCount() {
        t.ctx.employee().Emp_Num = 123;
        t.ctx.employee().Full_name = " Ana Silva ";
    }
    PrtCount& pc() { return t.ctx.prtCount(); }
    void save() {
        pc().Save_Results("01100663", 123, 20, 6785, 2818, 408, 133, 18, 0, 0, "not sent");
    }
    TestContext t;
};

TEST_F(ParticleCount, OneRecordPerContext) {
    EXPECT_EQ(&pc(), &t.ctx.prtCount());
}

struct SaveCase {
    const char* name;
    QVector<ResultSet::Row> rows;
    bool saveOk;
    QString status;
};

// Names the case in test output instead of its bytes.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class SaveOutcome : public ParticleCount, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveOutcome, ReadsTheAnswer) {
    const SaveCase& c = GetParam();
    t.lims->pushRows(kSaveCols, c.rows);
    pc().saveOk = !c.saveOk;
    save();
    EXPECT_EQ(pc().saveOk, c.saveOk);
    EXPECT_EQ(pc().Status, c.status);
    EXPECT_EQ(pc().Lab_Id, "9001");
    EXPECT_EQ(pc().Lab_Code, "QTAMIS");
    EXPECT_EQ(pc().Run_No, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SaveOutcome,
    ::testing::Values(
        SaveCase{"Done", {{"DONE", "9001", "QTAMIS", 2}}, true, "DONE"},
        SaveCase{"PendingReportedAsDone", {{"PENDING", "9001", "QTAMIS", 2}}, true, "DONE"},
        SaveCase{"Trimmed", {{" PENDING ", "9001", "QTAMIS", "2"}}, true, "DONE"},
        SaveCase{"Refused", {{"NOT FOUND", "9001", "QTAMIS", 2}}, false, "NOT FOUND"},
        SaveCase{"LowerCaseIsNotDone", {{"done", "9001", "QTAMIS", 2}}, false, "done"}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST_F(ParticleCount, SaveWithoutAnswerFailsAndKeepsTheLastSave) {
    t.lims->pushRows(kSaveCols, {{"DONE", "9001", "QTAMIS", 2}});
    save();
    ASSERT_TRUE(pc().saveOk);

    t.lims->pushRows(kSaveCols, {});
    save();
    EXPECT_FALSE(pc().saveOk);
    t.lims->pushError(547, "The INSERT statement conflicted with a constraint.");
    pc().saveOk = true;
    save();
    EXPECT_FALSE(pc().saveOk);
    EXPECT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_EQ(pc().Status, "DONE");
    EXPECT_EQ(pc().Lab_Id, "9001");
    EXPECT_EQ(pc().Run_No, 2);
}

TEST_F(ParticleCount, RunNumberIsKeptWholeOrNotTaken) {
    t.lims->pushRows(kSaveCols, {{"DONE", "9001", "QTAMIS", 40000}});
    save();
    EXPECT_EQ(pc().Run_No, 40000);
    t.lims->pushRows(kSaveCols, {{"DONE", "9002", "QTAMIS", QVariant()}});
    save();
    EXPECT_TRUE(pc().saveOk);
    EXPECT_EQ(pc().Lab_Id, "9002");
    EXPECT_EQ(pc().Run_No, 40000);
}

TEST_F(ParticleCount, DebugModeSavesNothingAndReportsSuccess) {
    pc().Lab_Id = "777";
    pc().Run_No = 3;
    pc().Lab_Code = "OTHER";
    t.ctx.Debug_Mode = true;
    save();
    EXPECT_TRUE(t.lims->statements.isEmpty());
    EXPECT_TRUE(pc().saveOk);
    EXPECT_EQ(pc().Status, "DONE");
    EXPECT_EQ(pc().Lab_Code, "QTAMIS");
    EXPECT_EQ(pc().Lab_Id, "777");
    EXPECT_EQ(pc().Run_No, 3);
    EXPECT_TRUE(pc().Redo_Sample("01100663", "x"));
    EXPECT_TRUE(pc().Remove_Sample("01100663", "TOO_DARK"));
    EXPECT_TRUE(t.lims->statements.isEmpty());
}

struct BoolCase {
    const char* name;
    bool redo; // Redo_Sample, else Remove_Sample
    QStringList columns;
    QVector<ResultSet::Row> rows;
    bool expected;
};

// Names the case in test output instead of its bytes.
void PrintTo(const BoolCase& c, std::ostream* os) {
    *os << c.name;
}

class RedoAndRemove : public ParticleCount, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(RedoAndRemove, AnswerDecides) {
    const BoolCase& c = GetParam();
    t.lims->pushRows(c.columns, c.rows);
    const bool result = c.redo ? pc().Redo_Sample("01100663", "Somebody Else")
                               : pc().Remove_Sample("01100663", "TOO_DARK");
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(t.lims->statements.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RedoAndRemove,
    ::testing::Values(BoolCase{"RedoReady", true, {"STATUS"}, {{" READY "}}, true},
                      BoolCase{"RedoRefused", true, {"STATUS"}, {{"DONE"}}, false},
                      BoolCase{"RedoNoRow", true, {"STATUS"}, {}, false},
                      BoolCase{"RedoNull", true, {"STATUS"}, {{QVariant()}}, false},
                      BoolCase{"RemoveDone", false, {"LAB_STATUS"}, {{"DONE "}}, true},
                      BoolCase{"RemoveRefused", false, {"LAB_STATUS"}, {{"READY"}}, false},
                      BoolCase{"RemoveNoRow", false, {"LAB_STATUS"}, {}, false},
                      BoolCase{"RemoveWrongColumn", false, {"STATUS"}, {{"DONE"}}, false}),
    [](const ::testing::TestParamInfo<BoolCase>& info) { return std::string(info.param.name); });

TEST_F(ParticleCount, HistoryIsTheLimsAnswer) {
    t.lims->pushRows({"ISO", "STATUS"}, {{"18/16/13", "DONE"}});
    ResultSet history = pc().Get_PC_History(" 01100663 ");
    EXPECT_EQ(history.text("ISO"), "18/16/13");
    EXPECT_EQ(t.lims->statements.first(), "exec labrack.dbo.get_pc_history 'QTAMIS', '01100663'");
}

} // namespace
