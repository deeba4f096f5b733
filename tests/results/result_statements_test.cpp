/*
 * Checks the exact statement text that result records and the batch model send to the lab
 * database, through the recording fake that TestContext supplies. Each StatementCase pairs a
 * lambda, which drives one or more model calls, with the ordered list of statements that
 * t.lims->statements must hold afterwards. Before every case the test body sets the logged-in
 * employee to number 123, named " Ana Silva ". Cases that leave out an employee number or name
 * show that those values come from that employee. An empty expected list means the input is
 * refused and nothing is sent.
 */
#include "employee/Employee.h"
#include "results/Batch.h"
#include "results/PrtCount.h"
#include "results/Screen.h"
#include "results/Weights.h"
#include "support/TestContext.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// An operation of a result record or the batch with its arguments, and every statement text
// it must send, in order.
struct StatementCase {
    // Used both as the gtest test name and by PrintTo, so each must be a distinct identifier.
    const char* name;
    // Receives the whole context, so a case can change the employee or build records on t.ctx
    // before calling.
    std::function<void(TestContext&)> run;
    // Compared as a whole list, so an extra, missing or reordered statement fails the case.
    QStringList expected;
};

// Names the case in test output instead of its bytes.
void PrintTo(const StatementCase& c, std::ostream* os) {
    *os << c.name;
}

class ResultStatements : public ::testing::TestWithParam<StatementCase> {};

TEST_P(ResultStatements, SendsExactText) {
    const StatementCase& c = GetParam();
    TestContext t;
    // The padded name shows up trimmed in the redo comments, as "Ana Silva", in place of the name
    // that is passed in.
    t.models.employee().Emp_Num = 123;
    t.models.employee().Full_name = " Ana Silva ";
    c.run(t);
    // QStringList equality compares every character, so doubled spaces and trailing spaces in the
    // expected texts matter.
    EXPECT_EQ(t.lims->statements, c.expected);
}

// The padded " VLITE " and the blank Silt show the trimming: the first is sent as 'VLITE' and the
// second as null in kScreenUpdate.
Screen screenFor(TestContext& t) {
    Screen s(t.ctx);
    s.Lab_Id = "9001";
    s.Lab_Code = "QTAMIS";
    s.Run_No = 1;
    s.White_Metal = "NONE";
    s.Babbitt = " VLITE ";
    s.Precipitate = "NONE";
    s.Silt = "  ";
    s.Debris = "LIGHT";
    s.Dirt = "NONE";
    s.Appearance = "NORML";
    s.Odor = "BURNT";
    s.H2O_Emul = "NEG";
    s.H2O_Free = "0.1%";
    // With all three statuses at -1 the update carries @completed = 'Y' (see ScreenSaveAllDone).
    // With spat at 0, as here, it carries 'N'.
    s.status_Visual = -1;
    s.status_Spat = 0;
    s.status_Image = -1;
    return s;
}

// The padded Lab_Id is sent trimmed and unquoted, as lab_id = 9001. The weight is cut to two
// decimals, not rounded: "12.34567" becomes '12.34', not '12.35'.
Weights weightsFor(TestContext& t, const QString& group, const QString& weight) {
    Weights w(t.ctx);
    w.Lab_Id = " 9001 ";
    w.Run_No = 2;
    w.Test_Group = group;
    w.Weight = weight;
    return w;
}

// Expected update for screenFor's record. Lab id is unquoted, blank Silt becomes null, and
// Test_Action never appears in it; the text of set fields ends with " , " while null and numbers
// end with ", ".
const QString kScreenUpdate =
    "exec lab.dbo.tgrp_Screen_upd @labid = 9001, @saveaction = 'UPDATE', @testgroup = 'SCREEN', "
    "@white_metal = 'NONE' , @babbitt = 'VLITE' , @precipitate = 'NONE' , @silt = null, "
    "@debris = 'LIGHT' , @dirt = 'NONE' , @appearance = 'NORML' , @odor = 'BURNT' , "
    "@h2o_emul = 'NEG' , @h2o_free = '0.1%' , @completed = 'N', @runno = 1, "
    "@status_visual = -1, @status_spat = 0, @status_image = -1";

// Each case gets a fresh TestContext. Save_Results and Get_PC_History trim the lab number, while
// Redo_Sample and Remove_Sample send it with its padding, as the Redo and Remove cases show.
INSTANTIATE_TEST_SUITE_P(
    Texts, ResultStatements,
    ::testing::Values(
        StatementCase{"SaveCount",
                      [](TestContext& t) {
                          // Arguments are the lab number, employee 123, sample volume 20 and seven
                          // counts sent as @pc2m to @pc200m. The final "comment" does not appear
                          // in the statement text.
                          t.models.prtCount().Save_Results(" 01100663 ", 123, 20, 6785, 2818, 408,
                                                           133, 18, 0, 0, "comment");
                      },
                      {"exec Lab.dbo.import_PC002 @labnumber = '01100663', @instrumentid = "
                       "'PC002', @filename = 'USER_INTERFACE', @labcode = 'QTAMIS', @method = "
                       "'ISO4406', @sampleVolume = '20', @factorVolume = 1, @pc2m = '6785', "
                       "@pc5m = '2818', @pc15m = '408', @pc25m = '133', @pc50m = '18', "
                       "@pc100m = '0', @pc200m = '0', @empnum = 123, @test = 'N' "}},
        StatementCase{"SaveCountShortestDecimals",
                      [](TestContext& t) {
                          // Numbers are sent in shortest decimal form without exponents: 12.5
                          // stays '12.5', 67850.0 becomes '67850', 1e7 becomes '10000000', and the
                          // employee number 70000 goes unquoted.
                          t.models.prtCount().Save_Results("01100663", 70000, 12.5, 67850.0, 4446,
                                                           0.25, 1e7, 3, 2, 1, "");
                      },
                      {"exec Lab.dbo.import_PC002 @labnumber = '01100663', @instrumentid = "
                       "'PC002', @filename = 'USER_INTERFACE', @labcode = 'QTAMIS', @method = "
                       "'ISO4406', @sampleVolume = '12.5', @factorVolume = 1, @pc2m = '67850', "
                       "@pc5m = '4446', @pc15m = '0.25', @pc25m = '10000000', @pc50m = '3', "
                       "@pc100m = '2', @pc200m = '1', @empnum = 70000, @test = 'N' "}},
        StatementCase{"SaveCountQuoteInLabNumber",
                      [](TestContext& t) {
                          // A single quote inside a value is sent doubled, so "0110'; x" stays one
                          // quoted literal: '0110''; x'.
                          t.models.prtCount().Save_Results("0110'; x", 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                           "");
                      },
                      {"exec Lab.dbo.import_PC002 @labnumber = '0110''; x', @instrumentid = "
                       "'PC002', @filename = 'USER_INTERFACE', @labcode = 'QTAMIS', @method = "
                       "'ISO4406', @sampleVolume = '1', @factorVolume = 1, @pc2m = '1', "
                       "@pc5m = '1', @pc15m = '1', @pc25m = '1', @pc50m = '1', "
                       "@pc100m = '1', @pc200m = '1', @empnum = 1, @test = 'N' "}},
        StatementCase{
            "RedoInTheLoggedInName",
            [](TestContext& t) { t.models.prtCount().Redo_Sample(" 01100663", "Somebody Else"); },
            {"exec Lab.dbo.labtrack_inserttest  @labnumber = ' 01100663', @labcode = "
             "'QTAMIS', @testgrp = 'PrtCount', @class = 'REDO', @comments = 'Test "
             "inserted by technician (Ana Silva)',@return_status = 'Y'"}},
        StatementCase{"RedoQuoteInName",
                      [](TestContext& t) {
                          // The apostrophe in the employee name is doubled where the name is
                          // placed inside @comments.
                          t.models.employee().Full_name = "Sean O'Brien";
                          // The empty name argument is not used; the comment text takes the
                          // employee's Full_name.
                          t.models.prtCount().Redo_Sample("01100663", "");
                      },
                      {"exec Lab.dbo.labtrack_inserttest  @labnumber = '01100663', @labcode = "
                       "'QTAMIS', @testgrp = 'PrtCount', @class = 'REDO', @comments = 'Test "
                       "inserted by technician (Sean O''Brien)',@return_status = 'Y'"}},
        StatementCase{
            "Remove",
            [](TestContext& t) { t.models.prtCount().Remove_Sample("01100663 ", "TOO_DARK"); },
            {"exec lab.dbo.labtrack_testaction @labnumber = '01100663 ', @empnum = "
             "123, @labcode = 'QTAMIS', @testgrp = 'PrtCount', @testaction = "
             "'TOO_DARK' "}},
        StatementCase{"History",
                      [](TestContext& t) { t.models.prtCount().Get_PC_History(" 01100663 "); },
                      {"exec labrack.dbo.get_pc_history 'QTAMIS', '01100663'"}},
        StatementCase{"ScreenQuery",
                      [](TestContext& t) { screenFor(t).Get_Current_Results(); },
                      {"exec lab.dbo.tgrp_query @testgroup = 'SCREEN', @labid = 9001, @labcode "
                       "= 'QTAMIS', @status = 'READY', @histories = 'N'"}},
        StatementCase{"ScreenQueryLabIdNoNumber",
                      [](TestContext& t) {
                          // A Lab_Id that is not a plain number makes Get_Current_Results send
                          // nothing, hence the empty expected list.
                          Screen s = screenFor(t);
                          s.Lab_Id = "9001 or 1=1";
                          s.Get_Current_Results();
                      },
                      {}},
        StatementCase{"ScreenSaveVisualStation",
                      [](TestContext& t) {
                          Screen s = screenFor(t);
                          // At the VISUAL station the pending action is not recorded; only the
                          // update is sent.
                          s.Test_Action = "RETEST";
                          s.Save_Screen(123, "VISUAL");
                      },
                      {kScreenUpdate}},
        StatementCase{"ScreenSaveScreeningRecordsAction",
                      [](TestContext& t) {
                          Screen s = screenFor(t);
                          // At the SCREENING station the action is recorded first, with the quote
                          // doubled and the lab id quoted as '9001', and then the same update
                          // follows.
                          s.Test_Action = "DON'T";
                          s.Save_Screen(123, "SCREENING");
                      },
                      {"exec lab.dbo.labtrack_testaction @empnum = 123, @labId = '9001', "
                       "@testgrp = 'SCREEN', @testAction = 'DON''T'",
                       kScreenUpdate}},
        StatementCase{"ScreenSaveAllDone",
                      [](TestContext& t) {
                          Screen s = screenFor(t);
                          // Setting spat to -1 makes all three statuses -1, which flips @completed
                          // to 'Y'. The expected text is built from kScreenUpdate with those two
                          // substitutions.
                          s.status_Spat = -1;
                          s.Save_Screen(123, "SPAT");
                      },
                      {QString(kScreenUpdate)
                           .replace("@completed = 'N'", "@completed = 'Y'")
                           .replace("@status_spat = 0", "@status_spat = -1")}},
        StatementCase{"WeightKf",
                      [](TestContext& t) { weightsFor(t, "kf", "12.34567").Save_Weight(123); },
                      {"update lab.dbo.testgroup_kf set    weight =  '12.34'  where  lab_id = "
                       "9001 and    run_no = 2 and    date_completed is null ",
                       "update lab.dbo.lab_tracking set    weight =  '12.34'  where  lab_id = "
                       "9001 and    test_group = 'kf' and    status = 'READY' and    "
                       "isNumeric(weight) = 0 "}},
        StatementCase{"WeightSpecGravity",
                      [](TestContext& t) { weightsFor(t, "SpecGravity", "0.88").Save_Weight(1); },
                      {"update lab.dbo.testgroup_SpecGravity set    weight =  '0.88'  where  "
                       "lab_id = 9001 and    run_no = 2 and    date_completed is null ",
                       "update lab.dbo.lab_tracking set    weight =  '0.88'  where  lab_id = "
                       "9001 and    test_group = 'SpecGravity' and    status = 'READY' and    "
                       "isNumeric(weight) = 0 "}},
        StatementCase{"WeightClearedTanMan",
                      [](TestContext& t) {
                          // Group "TAN MAN" writes to testgroup_tanman, while lab_tracking keeps
                          // the group name as given. A blank weight is sent as unquoted null to
                          // both tables.
                          Weights w = weightsFor(t, "TAN MAN", "");
                          // A default that differs from the blank Weight gives Save_Weight a
                          // change to write; WeightSave shows that an unchanged weight sends
                          // nothing.
                          w.dflt_Weight = "3";
                          w.Save_Weight(123);
                      },
                      {"update lab.dbo.testgroup_tanman set    weight =  null  where  lab_id = "
                       "9001 and    run_no = 2 and    date_completed is null ",
                       "update lab.dbo.lab_tracking set    weight =  null  where  lab_id = 9001 "
                       "and    test_group = 'TAN MAN' and    status = 'READY' and    "
                       "isNumeric(weight) = 0 "}},
        StatementCase{"BatchSamplesNew",
                      [](TestContext& t) {
                          // A null batch id is sent as @batch_id = null, and the instrument id and
                          // test group are trimmed.
                          t.models.batch().Get_Batch_Samples(QVariant(), " PC-07 ", "QTAMIS",
                                                             "PrtCount ");
                      },
                      {"exec labrack.dbo.get_batch_samples @batch_id = null, @lab_code = "
                       "'QTAMIS', @instrument_id = 'PC-07', @test_group = 'PrtCount'"}},
        StatementCase{"BatchSamplesEmptyAndNotNumericIds",
                      [](TestContext& t) {
                          // Both an empty id and "B12" are sent as null, while " 41 " is trimmed
                          // to the number 41.
                          t.models.batch().Get_Batch_Samples("", "PC-07", "QTAMIS", "PrtCount");
                          t.models.batch().Get_Batch_Samples("B12", "PC-07", "QTAMIS", "PrtCount");
                          t.models.batch().Get_Batch_Samples(" 41 ", "PC-07", "QTAMIS", "PrtCount");
                      },
                      {"exec labrack.dbo.get_batch_samples @batch_id = null, @lab_code = "
                       "'QTAMIS', @instrument_id = 'PC-07', @test_group = 'PrtCount'",
                       "exec labrack.dbo.get_batch_samples @batch_id = null, @lab_code = "
                       "'QTAMIS', @instrument_id = 'PC-07', @test_group = 'PrtCount'",
                       "exec labrack.dbo.get_batch_samples @batch_id = 41, @lab_code = "
                       "'QTAMIS', @instrument_id = 'PC-07', @test_group = 'PrtCount'"}},
        StatementCase{"BatchSave",
                      [](TestContext& t) {
                          Batch& b = t.models.batch();
                          // With one sample added, Save_Batch sends one statement carrying that
                          // sample's id, type and weight. The weight " 5.0 " is trimmed to '5.0'
                          // and otherwise kept as typed.
                          b.Add_New_Batch_Sample(1, 41, 1, "01100663", 1, "SAMPLE", "", " 5.0 ", "",
                                                 "NORMAL");
                          b.Save_Batch(41, "Bath", "PC-07", "PrtCount");
                      },
                      {"exec labrack.dbo.set_batch_samples    @batch_id = 41, @batch_name = "
                       "'Bath', @sample_id = '01100663', @sample_type = 'SAMPLE', @weight = "
                       "'5.0', @instrument_id = 'PC-07', @test_group = 'PrtCount', @lab_code = "
                       "'QTAMIS'"}},
        StatementCase{"BatchClose",
                      [](TestContext& t) {
                          // " 41 " is accepted as 41, but "41;" is not a number, so the second
                          // call sends nothing and only one statement is expected.
                          t.models.batch().Set_Batch_Closed(" 41 ", "PC_0105.csv");
                          t.models.batch().Set_Batch_Closed("41;", "x");
                      },
                      {"exec labrack.dbo.Set_Batch_Closed @batch_id = 41, @file_name = "
                       "'PC_0105.csv', @completedBy = 'VB:Set_Batch_Closed'"}},
        StatementCase{"BatchDeletePosition",
                      [](TestContext& t) {
                          t.models.batch().Del_Sample_Position(41, 3);
                          // A position that is not a number sends nothing, leaving only the first
                          // call's statement.
                          t.models.batch().Del_Sample_Position(41, "3, @x = 1");
                      },
                      {"exec labrack.dbo.set_Batch_Sample_del @batch_id = 41, @position = 3"}},
        StatementCase{
            "BatchAvailableRacks",
            [](TestContext& t) { t.models.batch().Get_Available_Racks(" PC-07 ", " PrtCount "); },
            {"exec labrack.dbo.get_BatchRacks_Available @instrument_id = 'PC-07', "
             "@test_group = 'PrtCount'"}}),
    [](const ::testing::TestParamInfo<StatementCase>& info) {
        // The case name becomes the test name's suffix, which is why names hold no spaces.
        return std::string(info.param.name);
    });

} // namespace
