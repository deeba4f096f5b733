#pragma once

#include "db/ResultSet.h"

#include <QString>
#include <QVariant>

class AppContext;

// The technician who is logged in. The password alone identifies the employee.
class Employee {
public:
    explicit Employee(AppContext& ctx);

    QString Station;
    QString Last_Name;
    QString First_Name;
    bool isAdmin = false;
    QString Password;
    QString FullName_Supervisor;
    // Employee numbers are held in a full int: a LIMS value beyond 16 bits must not wrap.
    int Supervisor = 0;
    QString Lab_Code;
    QString Department;
    int Emp_Num = -1;
    QString Full_name;

    void Employee_Refresh();
    void Employee_Reset();
    // Checks a password with the LIMS; true when the LIMS knows it for the lab.
    bool Login(const QString& vPassword);
    // Why the last Login refused a password the LIMS knows, "" when it did not.
    QString loginProblem;
    // The lab's staff list, optionally of one department with its supervisors.
    ResultSet Employee_List(const QVariant& Emp_Num, const QString& whatDepartment,
                            bool includeDismissed);

    static QString loginStatement(const QString& password, const QString& labCode);
    static QString employeeListStatement(const QString& labCode, const QString& whatDepartment,
                                         bool includeDismissed);

private:
    AppContext& m_ctx;
};
