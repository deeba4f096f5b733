// Every statement text the bench sends (LimsStatementCases.h), answered by the embedded LIMS with
// the columns the bench reads.
#include "employee/Employee.h"
#include "lims/LimsStatementCases.h"
#include "lims/LimsTestLab.h"

#include <QSet>

namespace {

class StatementTable : public ::testing::TestWithParam<StatementCase> {};

TEST_P(StatementTable, AnswersWithTheColumnsTheBenchReads) {
    const StatementCase& c = GetParam();
    LimsTestLab lab;
    // Statements about a sample in the bath need one there.
    lab.rows(kStatementCasesSetup);
    StatementOutcome outcome = lab.run(c.sql);
    ASSERT_TRUE(outcome.errors.isEmpty())
        << outcome.errors.first().number << " " << outcome.errors.first().description.toStdString();
    ResultSet rs = outcome.rows;
    ASSERT_TRUE(rs.hasColumns());
    for (const QString& column : c.columns)
        EXPECT_TRUE(rs.hasColumn(column)) << "missing column " << column.toStdString();
    if (c.rows >= 0)
        EXPECT_EQ(rs.rowCount(), c.rows);
    else
        EXPECT_GE(rs.rowCount(), 1);
    if (!c.column.isEmpty()) {
        ASSERT_FALSE(rs.atEnd());
        EXPECT_EQ(rs.value(c.column).toString().toStdString(), c.value.toString().toStdString())
            << c.column.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Statements, StatementTable, ::testing::ValuesIn(limsStatementCases()),
                         [](const ::testing::TestParamInfo<StatementCase>& info) {
                             return std::string(info.param.name);
                         });

// The weight statements answer no rows: they are run for their effect.
TEST(StatementTableWeights, WeightUpdatesChangeOnlyUnweighedReadyRows) {
    LimsTestLab lab;
    const QString tableUpdate =
        "update lab.dbo.testgroup_kf set    weight =  '1.234'  where  lab_id = 500174 and    "
        "run_no = 1 and    date_completed is null ";
    const QString trackingUpdate =
        "update lab.dbo.lab_tracking set    weight =  '1.234'  where  lab_id = 500174 and    "
        "test_group = 'KF' and    status = 'READY' and    isNumeric(weight) = 0 ";
    for (const QString& sql : {tableUpdate, trackingUpdate}) {
        StatementOutcome outcome = lab.run(sql);
        EXPECT_TRUE(outcome.errors.isEmpty()) << sql.toStdString();
        EXPECT_FALSE(outcome.rows.hasColumns());
    }
    EXPECT_EQ(lab.scalar("SELECT weight FROM testgroup_kf WHERE lab_id = 500174").toString(),
              "1.234");
    EXPECT_EQ(lab.scalar("SELECT weight FROM lab_tracking WHERE lab_id = 500174").toString(),
              "1.234");
    // A weight already numeric is not overwritten by the tracking update.
    lab.rows("update lab.dbo.lab_tracking set    weight =  '9.9'  where  lab_id = 500174 and    "
             "test_group = 'KF' and    status = 'READY' and    isNumeric(weight) = 0 ");
    EXPECT_EQ(lab.scalar("SELECT weight FROM lab_tracking WHERE lab_id = 500174").toString(),
              "1.234");
    // The weighed sample now leaves the list of racks still to weigh.
    ResultSet rack = lab.rows("exec labrack.dbo.outstanding_rackTests @rack_desc = 'KF 01', "
                              "@test_group = 'KF', @weight_required = 1, @showWeighed = 0 ");
    EXPECT_EQ(rack.rowCount(), 5);
}

// The employee list's texts above are the ones the login module builds.
TEST(StatementTableEmployees, TextsMatchTheEmployeeModule) {
    EXPECT_EQ(Employee::employeeListStatement("QTAMIS", "PC", false),
              "select * from   corhr.dbo.view_employees(nolock) where  lab_code = 'QTAMIS' "
              "and    dismissed = 'N'and    (func_group is not null and func_group = 'PC') "
              "union select * from   corhr.dbo.view_employees(nolock)where  emp_num in ( "
              "select  distinct supervisor_id from    corhr.dbo.view_employees(nolock) "
              "where   lab_code = 'QTAMIS' and     (func_group is not null and func_group "
              "= 'PC') and    dismissed = 'N')Order by    job_desc, full_name ");
    EXPECT_EQ(Employee::loginStatement("demo2", "QTAMIS"),
              "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'demo2', "
              "@labcode = 'QTAMIS'");
}

} // namespace
