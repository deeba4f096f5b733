#include "employee/Employee.h"

#include "db/Database.h"
#include "db/LimsValue.h"
#include "db/SqlText.h"
#include "seams/AppContext.h"
#include "seams/BenchWaiter.h"
#include "settings/LabCode.h"

#include <QLocale>
#include <cmath>

namespace {
QString withoutTrailingBlanks(QString text) {
    while (!text.isEmpty() && text.back() == QLatin1Char(' '))
        text.chop(1);
    return text;
}
// The LIMS may hand the number over with a scale ("57.00"); a fraction in it is no employee
// number, and rounding it would record the work under another employee's number.
bool holdsFraction(const QVariant& value) {
    bool ok = false;
    const double number = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
                              ? value.toDouble(&ok)
                              : QLocale::c().toDouble(value.toString().trimmed(), &ok);
    return ok && std::isfinite(number) && number != std::trunc(number);
}

} // namespace

Employee::Employee(AppContext& ctx) : m_ctx(ctx) {
    Employee_Reset();
}

void Employee::Employee_Refresh() {
    Emp_Num = -1;
    Full_name.clear();
}

void Employee::Employee_Reset() {
    Emp_Num = -1;
    isAdmin = false;
    First_Name.clear();
    Last_Name.clear();
    Full_name.clear();
    Password.clear();
    Department.clear();
    Lab_Code = QString::fromLatin1(kLaboratoryCode);
}

QString Employee::loginStatement(const QString& password, const QString& labCode) {
    return QStringLiteral("exec lab.dbo.validate_password @source = 'Qvo', @UserPassword = ") +
           SqlQuoted(withoutTrailingBlanks(password)) + QStringLiteral(", @labcode = ") +
           SqlQuoted(labCode);
}

bool Employee::Login(const QString& vPassword) {
    loginProblem.clear();
    const BenchWaiter::Words words(m_ctx.waiter(), QStringLiteral("Checking the password…"));
    ResultSet rs = m_ctx.db().Get_Recordset(loginStatement(vPassword, Lab_Code), true);
    if (rs.atEnd()) {
        Employee_Reset();
        return false;
    }
    const QVariant empNum = rs.value(QStringLiteral("EMP_NUM"));
    if (empNum.isNull()) {
        rs.close();
        return false;
    }
    // The column arrives as an integer, as decimal text ("57.00") or as a number with a scale,
    // depending on the driver; the LIMS integer reader takes them all alike.
    const std::optional<int> number = limsInt(empNum);
    if (!number || holdsFraction(empNum)) {
        // A number the bench cannot carry would be written with every result: refuse it.
        rs.close();
        loginProblem = QStringLiteral("The LIMS gives \"%1\" as the employee number for this "
                                      "password, which is not a whole number the bench can "
                                      "record.  Ask the LIMS administrator to correct it.")
                           .arg(empNum.toString().trimmed());
        return false;
    }
    Emp_Num = *number;
    const QVariant admin = rs.value(QStringLiteral("ISADMIN"));
    isAdmin = admin.toString().trimmed() == QLatin1String("1") ||
              admin.toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
              admin.toString().trimmed() == QLatin1String("-1");
    First_Name = rs.text(QStringLiteral("FIRSTNAME"));
    Last_Name = rs.text(QStringLiteral("LASTNAME"));
    Full_name = First_Name.trimmed() + QLatin1Char(' ') + Last_Name.trimmed();
    Password = vPassword;
    Department = rs.text(QStringLiteral("Qvo_Func")).trimmed();
    rs.close();
    return true;
}

QString Employee::employeeListStatement(const QString& labCode, const QString& whatDepartment,
                                        bool includeDismissed) {
    QString sql =
        QStringLiteral("select * from   corhr.dbo.view_employees(nolock) where  lab_code = ") +
        SqlQuoted(labCode) + QLatin1Char(' ');
    if (!includeDismissed)
        sql += QStringLiteral("and    dismissed = 'N'");
    if (!whatDepartment.isEmpty()) {
        sql +=
            QStringLiteral("and    (func_group is not null and func_group = ") +
            SqlQuoted(whatDepartment) +
            QStringLiteral(") union select * from   corhr.dbo.view_employees(nolock)where  emp_num "
                           "in ( select  distinct supervisor_id from    "
                           "corhr.dbo.view_employees(nolock) where   lab_code = ") +
            SqlQuoted(labCode) +
            QStringLiteral(" and     (func_group is not null and func_group = ") +
            SqlQuoted(whatDepartment) + QStringLiteral(") ");
        if (!includeDismissed)
            sql += QStringLiteral("and    dismissed = 'N'");
        sql += QLatin1Char(')');
    }
    sql += QStringLiteral("Order by    job_desc, full_name ");
    return sql;
}

ResultSet Employee::Employee_List(const QVariant&, const QString& whatDepartment,
                                  bool includeDismissed) {
    return m_ctx.db().Get_Recordset(
        employeeListStatement(Lab_Code, whatDepartment, includeDismissed), true);
}
