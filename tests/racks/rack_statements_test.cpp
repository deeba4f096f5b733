/*
 * Checks the exact statement text that each rack operation sends to the fake LIMS. Each
 * StatementCase names a station, an action run against the rack model and the ordered list of
 * statements expected. The one test body builds a fresh TestContext with its own settings folder,
 * logs in employee 57 at the case's station, runs the action and compares the whole statement log.
 * The cases show that the station changes the shape of the statement, that quotes are doubled, and
 * that some arguments are trimmed while others are not.
 */
#include "employee/Employee.h"
#include "racks/Rack.h"
#include "support/TestContext.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// An operation of the rack with its arguments, and every statement text it must send.
struct StatementCase {
    // Also the gtest parameter name (see the generator at the end), so it must be unique and use
    // only letters, digits and underscores.
    const char* name;
    // Written to the employee's Station before the action runs; the SCALE, SPAT and VISUAL cases
    // each get extra parameters from it.
    QString station;
    // Gets the context and the rack owned by the models, so an action may change the employee
    // first or queue LIMS answers.
    std::function<void(TestContext&, Rack&)> run;
    // Every statement in sending order; an empty list means the action must send nothing at all.
    QStringList expected;
};

// Names the case in test output instead of its bytes.
void PrintTo(const StatementCase& c, std::ostream* os) {
    *os << c.name;
}

// No setup of its own: everything is built inside the test body, so no case sees another case's
// state.
class RackStatements : public ::testing::TestWithParam<StatementCase> {};

TEST_P(RackStatements, SendsExactText) {
    const StatementCase& c = GetParam();
    // Deleted when the test ends, so settings files written by one case never reach the next.
    QTemporaryDir settingsDir;
    TestContext t;
    t.ctx.setSettingsFolder(settingsDir.path() + "/");
    // Shows up unchanged as @emp_num = 57 in the acquisition statement.
    t.models.employee().Emp_Num = 57;
    t.models.employee().Station = c.station;
    // The rack passed in is the same object as t.models.rack(), which the VISUAL case uses through
    // t.
    c.run(t, t.models.rack());
    // Compares the whole list, so an extra or missing statement fails as surely as a wrong text.
    EXPECT_EQ(t.lims->statements, c.expected);
}

// What the expectations pin down: Load passes the rack description untouched (" R-12 ") but trims
// the test group; Priority and Samples trim their arguments; an empty test group becomes null or
// is left out; and a single quote in the description is doubled ("O'Neil's" becomes 'O''Neil''s').
INSTANTIATE_TEST_SUITE_P(
    Texts, RackStatements,
    ::testing::Values(
        StatementCase{"Load",
                      "PARTICLE COUNT",
                      [](TestContext&, Rack& r) { r.Rack_Load(" R-12 ", " PrtCount "); },
                      {"exec labrack.dbo.outstanding_rackTests @rack_desc = ' R-12 ', "
                       "@test_group = 'PrtCount'"}},
        StatementCase{"LoadScale",
                      "SCALE",
                      [](TestContext&, Rack& r) { r.Rack_Load("R-12", "KF"); },
                      {"exec labrack.dbo.outstanding_rackTests @rack_desc = 'R-12', @test_group = "
                       "'KF', @weight_required = 1, @showWeighed = 0 "}},
        StatementCase{"LoadQuoteInDescription",
                      "PARTICLE COUNT",
                      [](TestContext&, Rack& r) { r.Rack_Load("O'Neil's rack", "PrtCount"); },
                      {"exec labrack.dbo.outstanding_rackTests @rack_desc = 'O''Neil''s rack', "
                       "@test_group = 'PrtCount'"}},
        StatementCase{"AcquireGet",
                      "PARTICLE COUNT",
                      [](TestContext&, Rack& r) {
                          // The rack id is a string but is sent unquoted, as @rack_id = 1021.
                          r.Rack_id = "1021";
                          r.Rack_Status_Update("GET");
                      },
                      {"exec labrack.dbo.rack_acquisition_upd @rack_id = 1021, @emp_num = 57, "
                       "@station = 'PARTICLE COUNT', @action = 'GET'"}},
        StatementCase{"ReleasePutNobodyLoggedIn",
                      "SCREENING",
                      [](TestContext& t, Rack& r) {
                          // No one logged in is sent as @emp_num = -1; Rack_Status_Update does not
                          // refuse it.
                          t.models.employee().Emp_Num = -1;
                          r.Rack_id = "7";
                          r.Rack_Status_Update("PUT");
                      },
                      {"exec labrack.dbo.rack_acquisition_upd @rack_id = 7, @emp_num = -1, "
                       "@station = 'SCREENING', @action = 'PUT'"}},
        StatementCase{"Priority",
                      "PARTICLE COUNT",
                      [](TestContext&, Rack& r) { r.Get_Rack_Priority(" QTAMIS ", "PrtCount"); },
                      {"labrack.dbo.get_rack_priority 'QTAMIS' , 'PrtCount' , 0, 0, 0"}},
        StatementCase{"PriorityNoTestGroup",
                      "PARTICLE COUNT",
                      [](TestContext&, Rack& r) { r.Get_Rack_Priority("QTAMIS", ""); },
                      {"labrack.dbo.get_rack_priority 'QTAMIS' , null, 0, 0, 0"}},
        StatementCase{"PriorityScale",
                      "SCALE",
                      [](TestContext&, Rack& r) { r.Get_Rack_Priority("QTAMIS", "KF"); },
                      {"labrack.dbo.get_rack_priority 'QTAMIS' , 'KF' , 0, 0, 1, 0 , 0"}},
        StatementCase{"Samples",
                      "PARTICLE COUNT",
                      [](TestContext&, Rack& r) { r.Get_Samples("PrtCount", ""); },
                      {"labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                       "'PrtCount' , @priority = null"}},
        StatementCase{"SamplesPriorityNoTestGroup",
                      "PARTICLE COUNT",
                      [](TestContext&, Rack& r) { r.Get_Samples("", " RUSH "); },
                      {"labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @priority = "
                       "'RUSH'"}},
        StatementCase{"SamplesScale",
                      "SCALE",
                      [](TestContext&, Rack& r) { r.Get_Samples("KF", ""); },
                      {"labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = 'KF' "
                       ", @priority = null, @weight_required = 1, @isWeighed = 0 "}},
        StatementCase{"SamplesSpat",
                      "SPAT",
                      [](TestContext&, Rack& r) { r.Get_Samples("SCREEN", "URGENT"); },
                      {"labrack.dbo.outstanding_racks  @lab_code = 'QTAMIS' , @test_group = "
                       "'SCREEN' , @priority = 'URGENT', @spat = -1, @visual = null "}},
        StatementCase{"SamplesVisualEmployeeLabCode",
                      "VISUAL",
                      [](TestContext& t, Rack&) {
                          // The employee's lab code takes the place of the default one and is
                          // trimmed before it is sent.
                          t.models.employee().Lab_Code = " QTLAB2 ";
                          // Reaches the rack through t, which is the same object as the unused
                          // parameter.
                          t.models.rack().Get_Samples("SCREEN", "");
                      },
                      {"labrack.dbo.outstanding_racks  @lab_code = 'QTLAB2' , @test_group = "
                       "'SCREEN' , @priority = null, @spat = null, @visual = -1 "}},
        StatementCase{"OutstandingTests",
                      "PARTICLE COUNT",
                      [](TestContext&, Rack& r) { r.Rack_Outstanding_Tests(false, " PrtCount "); },
                      {"select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', 'PrtCount') "}},
        StatementCase{"OutstandingTestsWeighedAnyGroup",
                      "SCALE",
                      [](TestContext&, Rack& r) { r.Rack_Outstanding_Tests(true, "  "); },
                      {"select * from labrack.dbo.TBL_TestGroup_Count('QTAMIS', null) where "
                       "isWeighed = 1 "}},
        StatementCase{"SampleFound",
                      "PARTICLE COUNT",
                      [](TestContext&, Rack& r) { r.Sample_Found(" 00000123 ", "PrtCount "); },
                      {"exec labrack.dbo.Get_RackSample  @lab_number = '00000123', @lab_code = "
                       "'QTAMIS', @lab_id = null, @test_group = 'PrtCount', @weight_required = 0, "
                       "@showWeighed = 0, @status = 'READY', @test = 'n' "}},
        StatementCase{"SoftwareSettings",
                      "PARTICLE COUNT",
                      [](TestContext& t, Rack& r) {
                          // The padded name is trimmed in the first statement.
                          r.softWare_Name = " Orvane ";
                          // Must be queued before the call: the first select's SOFTWARE_ID of 7
                          // becomes software_id = 7 in the second statement.
                          t.lims->pushRows({"SOFTWARE_ID"}, {{7}});
                          r.Software_GetSettings();
                      },
                      {"SELECT * FROM   labrack.dbo.Lab_Software (nolock) WHERE  name = 'Orvane' ",
                       "SELECT * FROM   labrack.dbo.Lab_Software_Settings (nolock) WHERE  "
                       "software_id = 7 AND    type = 'NORMAL' ORDER BY     software_id, "
                       "Setting"}},
        StatementCase{"SoftwareIdWithoutName",
                      "PARTICLE COUNT",
                      [](TestContext&, Rack& r) { r.Get_SoftwareId(); },
                      {}}),
    [](const ::testing::TestParamInfo<StatementCase>& info) {
        // Uses the case's name field, so a failure names the case rather than its position.
        return std::string(info.param.name);
    });

} // namespace
