/*
 * Tests the PrtCount result record against the fake LIMS. It covers how a save reads the LIMS
 * answer into saveOk, Status, Lab_Id, Lab_Code and Run_No, and how a failed or unconfirmed save is
 * reported through saveProblem and saveOutcomeUnknown. It also covers how Check_Saved reads the
 * current test and then the newest history to classify an unconfirmed save, and how redo, remove
 * and history use one statement each. The fixture logs in employee 123, and the save helper always
 * sends the same counts.
 */
#include "employee/Employee.h"
#include "results/PrtCount.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

// The columns of a save answer, in the order the rows below give them.
const QStringList kSaveCols{"STATUS", "LAB_ID", "LAB_CODE", "RUN_NO"};

struct ParticleCount : ::testing::Test {
    ParticleCount() {
        t.models.employee().Emp_Num = 123;
        t.models.employee().Full_name = " Ana Silva ";
    }
    PrtCount& pc() { return t.models.prtCount(); }
    void save() {
        // Uses the same sample and employee each time, so each test varies only the queued answer.
        pc().Save_Results("01100663", 123, 20, 6785, 2818, 408, 133, 18, 0, 0, "not sent");
    }
    TestContext t;
};

// The models hold one PrtCount per context, so every pc() call reaches the same record.
TEST_F(ParticleCount, OneRecordPerContext) {
    EXPECT_EQ(&pc(), &t.models.prtCount());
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
    // Starts saveOk at the opposite of the expected value, so the test proves that the save wrote
    // it.
    pc().saveOk = !c.saveOk;
    save();
    EXPECT_EQ(pc().saveOk, c.saveOk);
    EXPECT_EQ(pc().Status, c.status);
    EXPECT_EQ(pc().Lab_Id, "9001");
    EXPECT_EQ(pc().Lab_Code, "QTAMIS");
    EXPECT_EQ(pc().Run_No, 2);
}

// DONE, and PENDING even when padded, give success and Status "DONE"; any other text, lowercase
// "done" included, fails and stays in Status as sent. RUN_NO is read from the string "2" as well
// as the number. Lab_Id, Lab_Code and Run_No are taken from the row in every case.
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
    // An answer with no row fails the save.
    EXPECT_FALSE(pc().saveOk);
    // A failed statement fails the save without raising an alert; saveProblem holds "Error[code]
    // message", and the fields from the last good save stay.
    t.lims->pushError(547, "The INSERT statement conflicted with a constraint.");
    pc().saveOk = true;
    save();
    EXPECT_FALSE(pc().saveOk);
    EXPECT_FALSE(pc().saveOutcomeUnknown);
    // The caller tells the user once, with what the LIMS said.
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
    EXPECT_EQ(pc().saveProblem, "Error[547] The INSERT statement conflicted with a constraint.");
    EXPECT_EQ(pc().Status, "DONE");
    EXPECT_EQ(pc().Lab_Id, "9001");
    EXPECT_EQ(pc().Run_No, 2);
}

// A save whose link broke after it was sent says so; a refusal keeps the LIMS's words.
TEST_F(ParticleCount, SaveNotConfirmedSaysWhy) {
    StatementOutcome cut;
    cut.errors.append(DbError{-2147467259, "The connection to the LIMS broke."});
    // Marks the statement as possibly run, so the save reports its outcome as unknown and does not
    // send it again.
    cut.run = StatementRun::Unknown;
    t.lims->push(cut);
    save();
    EXPECT_FALSE(pc().saveOk);
    EXPECT_TRUE(pc().saveOutcomeUnknown);
    EXPECT_EQ(t.lims->statements.size(), 1); // not sent again
    // A later refusal clears the unknown flag, and its MESSAGE column becomes saveProblem word for
    // word.
    t.lims->pushRows(
        {"STATUS", "LAB_ID", "LAB_CODE", "RUN_NO", "MESSAGE"},
        {{"NOT_READY", "9001", "QTAMIS", 1, "Sample 01100663 has no outstanding PrtCount test."}});
    save();
    EXPECT_FALSE(pc().saveOutcomeUnknown);
    EXPECT_EQ(pc().saveProblem, "Sample 01100663 has no outstanding PrtCount test.");
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

// historyRead says whether a second statement must follow; the Fails flags queue an error in place
// of rows.
struct CheckCase {
    const char* name;
    QVector<ResultSet::Row> test;    // STATUS, LAB_ID, RUN_NO of the current test
    QVector<ResultSet::Row> history; // STATUS, LAB_ID of the newest history
    SavedCount expected;
    bool historyRead = true;
    bool testFails = false;
    bool historyFails = false;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckSaved : public ParticleCount, public ::testing::WithParamInterface<CheckCase> {};

// What the read-back of a save that was not confirmed finds.
TEST_P(CheckSaved, ReadsTheTestThenTheHistory) {
    const CheckCase& c = GetParam();
    // The answers are queued in the order Check_Saved reads them: the test first, then the
    // history.
    if (c.testFails)
        t.lims->pushError(-2147467259, "The LIMS connection could not be opened.");
    else
        t.lims->pushRows({"RACK_DESC", "STATUS", "LAB_ID", "RUN_NO"}, c.test);
    if (c.historyFails)
        t.lims->pushError(-2147467259, "The LIMS connection could not be opened.");
    else
        t.lims->pushRows({"STATUS", "ISO", "LAB_ID"}, c.history);
    // Preset so the test can see whether Check_Saved overwrote them: only Stored takes Lab_Id 9001
    // and run 2 from the test row.
    pc().Lab_Id = "1";
    pc().Run_No = 1;
    EXPECT_EQ(pc().Check_Saved(" 01100663 "), c.expected);
    ASSERT_GE(t.lims->statements.size(), 1);
    // The padded lab number is trimmed, and the status is sent as null so that the test is found
    // whatever its status.
    EXPECT_EQ(t.lims->statements.first(),
              "exec labrack.dbo.Get_RackSample  @lab_number = '01100663', @lab_code = 'QTAMIS', "
              "@lab_id = null, @test_group = 'PrtCount', @weight_required = 0, @showWeighed = 0, "
              "@status = null, @test = 'n' ");
    EXPECT_EQ(t.lims->statements.size(), c.historyRead ? 2 : 1);
    if (c.historyRead) {
        EXPECT_EQ(t.lims->statements.last(),
                  "exec labrack.dbo.get_pc_history 'QTAMIS', '01100663'");
    }
    EXPECT_EQ(pc().Lab_Id, c.expected == SavedCount::Stored ? "9001" : "1");
    EXPECT_EQ(pc().Run_No, c.expected == SavedCount::Stored ? 2 : 1);
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

// A READY test (padded, lowercase) is Outstanding, and no history is read. DONE is Stored only
// when the newest history has the test's LAB_ID; another LAB_ID or no history gives NotExpected.
// No test row gives NotExpected, and an error on either read gives Unreachable.
INSTANTIATE_TEST_SUITE_P(
    Answers, CheckSaved,
    ::testing::Values(
        CheckCase{"Stored",
                  {{"R1", "DONE", 9001, 2}},
                  {{"ENTERED", "17/14/11", 9001}},
                  SavedCount::Stored},
        CheckCase{"StillWaiting", {{"R1", " ready ", 9001, 2}}, {}, SavedCount::Outstanding, false},
        // The newest history is an earlier sample's of the same component.
        CheckCase{"DoneButHistoryNotItsOwn",
                  {{"R1", "DONE", 9001, 2}},
                  {{"ENTERED", "15/13/10", 8000}},
                  SavedCount::NotExpected},
        CheckCase{"DoneWithoutHistory", {{"R1", "DONE", 9001, 2}}, {}, SavedCount::NotExpected},
        CheckCase{"NoTest", {}, {}, SavedCount::NotExpected, false},
        CheckCase{"TestUnreadable", {}, {}, SavedCount::Unreachable, false, true},
        CheckCase{"HistoryUnreadable",
                  {{"R1", "DONE", 9001, 2}},
                  {},
                  SavedCount::Unreachable,
                  true,
                  false,
                  true}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// 40000 is kept whole; a later null RUN_NO leaves it as it was, while Lab_Id still updates and the
// save succeeds.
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

// Debug mode sends nothing and reports success with Status DONE; Lab_Code goes back to the
// default, while Lab_Id and Run_No are untouched.
TEST_F(ParticleCount, DebugModeSavesNothingAndReportsSuccess) {
    pc().Lab_Id = "777";
    pc().Run_No = 3;
    pc().Lab_Code = "OTHER";
    t.ctx.setDebugMode(true);
    save();
    EXPECT_TRUE(t.lims->statements.isEmpty());
    EXPECT_TRUE(pc().saveOk);
    EXPECT_EQ(pc().Status, "DONE");
    EXPECT_EQ(pc().Lab_Code, "QTAMIS");
    EXPECT_EQ(pc().Lab_Id, "777");
    EXPECT_EQ(pc().Run_No, 3);
    // Redo and remove also succeed without sending anything.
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

// Each call sends exactly one statement, whatever the answer.
TEST_P(RedoAndRemove, AnswerDecides) {
    const BoolCase& c = GetParam();
    t.lims->pushRows(c.columns, c.rows);
    const bool result = c.redo ? pc().Redo_Sample("01100663", "Somebody Else")
                               : pc().Remove_Sample("01100663", "TOO_DARK");
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(t.lims->statements.size(), 1);
}

// Redo succeeds only on a STATUS of READY and remove only on a LAB_STATUS of DONE, both after
// trimming. A missing row, a null value or the wrong column fails.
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
    // The result set comes back as the LIMS gave it; the padded lab number is trimmed in the
    // statement.
    ResultSet history = pc().Get_PC_History(" 01100663 ");
    EXPECT_EQ(history.text("ISO"), "18/16/13");
    EXPECT_EQ(t.lims->statements.first(), "exec labrack.dbo.get_pc_history 'QTAMIS', '01100663'");
}

} // namespace
