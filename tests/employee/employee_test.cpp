#include "employee/Employee.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

const QStringList kLoginCols{"EMP_NUM", "ISADMIN", "FIRSTNAME", "LASTNAME", "Qvo_Func"};

TEST(EmployeeLogin, SendsPasswordWithoutTrailingBlanksAndKeepsItAsTyped) {
    TestContext t;
    Employee& e = t.models.employee();
    t.lims->pushRows(kLoginCols, {{57, 1, "  Ana ", " Silva  ", " LAB "}});
    ASSERT_TRUE(e.Login("pass word  "));
    EXPECT_EQ(t.lims->statements.first(),
              "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'pass word', "
              "@labcode = 'QTAMIS'");
    EXPECT_EQ(e.Password, "pass word  ");
    EXPECT_EQ(e.Emp_Num, 57);
    EXPECT_TRUE(e.isAdmin);
    EXPECT_EQ(e.Full_name, "Ana Silva");
    EXPECT_EQ(e.First_Name, "  Ana ");
    EXPECT_EQ(e.Department, "LAB");
}

TEST(EmployeeLogin, QuoteInPasswordStaysInsideItsLiteral) {
    TestContext t;
    t.models.employee().Login("x' or '1'='1");
    EXPECT_EQ(t.lims->statements.first(),
              "exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = 'x'' or ''1''=''1', "
              "@labcode = 'QTAMIS'");
}

TEST(EmployeeLogin, UnknownPasswordResetsButKeepsStation) {
    TestContext t;
    Employee& e = t.models.employee();
    t.lims->pushRows(kLoginCols, {{57, 0, "Ana", "Silva", "LAB"}});
    ASSERT_TRUE(e.Login("good"));
    e.Station = "PARTICLE COUNT";
    t.lims->pushRows(kLoginCols, {});
    EXPECT_FALSE(e.Login("bad"));
    EXPECT_EQ(e.Emp_Num, -1);
    EXPECT_TRUE(e.Full_name.isEmpty());
    EXPECT_TRUE(e.Password.isEmpty());
    EXPECT_EQ(e.Lab_Code, "QTAMIS");
    EXPECT_EQ(e.Station, "PARTICLE COUNT");
}

TEST(EmployeeLogin, NullEmployeeNumberFailsAndLeavesObject) {
    TestContext t;
    Employee& e = t.models.employee();
    t.lims->pushRows(kLoginCols, {{57, 0, "Ana", "Silva", "LAB"}});
    ASSERT_TRUE(e.Login("good"));
    t.lims->pushRows(kLoginCols, {{QVariant(), 0, "X", "Y", "Z"}});
    EXPECT_FALSE(e.Login("other"));
    EXPECT_EQ(e.Emp_Num, 57);
    EXPECT_EQ(e.Full_name, "Ana Silva");
}

// EMP_NUM as the drivers deliver it: an integer, decimal text, a number with a scale. What
// cannot be carried as an employee number refuses the login.
TEST(EmployeeLogin, EmployeeNumberInEveryFormTheLimsSends) {
    const std::pair<QVariant, int> cases[] = {
        {QVariant(57), 57},
        {QVariant(QStringLiteral("57.00")), 57},
        {QVariant(QStringLiteral(" 57 ")), 57},
        {QVariant(57.0), 57},
        {QVariant(qlonglong(57)), 57},
        {QVariant(QStringLiteral("fifty-seven")), -1},
        {QVariant(QStringLiteral("4294967353")), -1},
        // A fraction is no employee number: rounded, it would be another technician's.
        {QVariant(QStringLiteral("101.6")), -1},
        {QVariant(101.6), -1},
        {QVariant(QStringLiteral("57.5")), -1},
        {QVariant(QStringLiteral("57.000")), 57},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.toString().toStdString());
        TestContext t;
        Employee& e = t.models.employee();
        t.lims->pushRows(kLoginCols, {{value, 0, "Ana", "Silva", "LAB"}});
        EXPECT_EQ(e.Login("demo1"), expected >= 0);
        EXPECT_EQ(e.Emp_Num, expected);
        EXPECT_EQ(e.loginProblem.isEmpty(), expected >= 0) << e.loginProblem.toStdString();
        if (expected < 0) {
            EXPECT_TRUE(e.loginProblem.contains(value.toString())) << e.loginProblem.toStdString();
        }
    }
}

TEST(EmployeeLogin, DatabaseErrorCountsAsUnknownPassword) {
    TestContext t;
    t.lims->pushError(2812, "Could not find stored procedure 'lab.dbo.validate_password'.");
    EXPECT_FALSE(t.models.employee().Login("pw"));
    EXPECT_EQ(t.models.employee().Emp_Num, -1);
    EXPECT_EQ(t.dialogs->alerts.size(), 1);
}

TEST(EmployeeLogin, NonAsciiPasswordReachesTheLimsUnchanged) {
    TestContext t;
    t.models.employee().Login(QString::fromUtf8("Çé ñ"));
    EXPECT_TRUE(t.lims->statements.first().contains(QString::fromUtf8("@UserPassword = 'Çé ñ'")));
}

TEST(EmployeeReset, RefreshAndReset) {
    TestContext t;
    Employee& e = t.models.employee();
    e.Emp_Num = 5;
    e.Full_name = "A B";
    e.Department = "D";
    e.Employee_Refresh();
    EXPECT_EQ(e.Emp_Num, -1);
    EXPECT_TRUE(e.Full_name.isEmpty());
    EXPECT_EQ(e.Department, "D");
}

TEST(EmployeeList, StatementTexts) {
    EXPECT_EQ(Employee::employeeListStatement("QTAMIS", "", false),
              "select * from   corhr.dbo.view_employees(nolock) where  lab_code = 'QTAMIS' and    "
              "dismissed = 'N'Order by    job_desc, full_name ");
    EXPECT_EQ(
        Employee::employeeListStatement("QTAMIS", "", true),
        "select * from   corhr.dbo.view_employees(nolock) where  lab_code = 'QTAMIS' Order by  "
        "  job_desc, full_name ");
    EXPECT_EQ(
        Employee::employeeListStatement("QTAMIS", "LAB", false),
        "select * from   corhr.dbo.view_employees(nolock) where  lab_code = 'QTAMIS' and    "
        "dismissed = 'N'and    (func_group is not null and func_group = 'LAB') union select * from "
        "  corhr.dbo.view_employees(nolock)where  emp_num in ( select  distinct supervisor_id from "
        "   corhr.dbo.view_employees(nolock) where   lab_code = 'QTAMIS' and     (func_group is "
        "not "
        "null and func_group = 'LAB') and    dismissed = 'N')Order by    job_desc, full_name ");
}

} // namespace
