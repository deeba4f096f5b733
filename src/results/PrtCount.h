#pragma once

#include "db/ResultSet.h"
#include "results/ResultRecord.h"

#include <QString>

class AppContext;

// The particle-count result of one sample and the bench's only way of writing particle-count
// outcomes to the LIMS: saving a count, asking for a repeat, taking a sample off the test.
class PrtCount : public ResultRecord {
public:
    explicit PrtCount(AppContext& ctx) : m_ctx(ctx) {}

    // Outcome of the last Save_Results; the caller clears it before each count.
    bool saveOk = false;

    // Saves a finished count. The outcome is in saveOk, Status, Lab_Id, Lab_Code and Run_No.
    // Comments is part of the call but never reaches the LIMS.
    void Save_Results(const QString& Lab_Number, int Emp_Num, double sample_Volume, double PC2,
                      double PC5, double PC15, double PC25, double PC50, double PC100, double PC200,
                      const QString& Comments);
    // Asks the LIMS for a repeat test, always in the name of the logged-in employee.
    bool Redo_Sample(const QString& Lab_Number, const QString& employee_name);
    // Records that a sample was taken off the test, with a removal code.
    bool Remove_Sample(const QString& Lab_Number, const QString& Action);
    // The sample's particle-count history, as the bath reads it.
    ResultSet Get_PC_History(const QString& Lab_Number);

    static QString saveStatement(const QString& labNumber, int empNum, double sampleVolume,
                                 double pc2, double pc5, double pc15, double pc25, double pc50,
                                 double pc100, double pc200);
    static QString redoStatement(const QString& labNumber, const QString& fullName);
    static QString removeStatement(const QString& labNumber, int empNum, const QString& action);
    static QString historyStatement(const QString& labNumber);

private:
    AppContext& m_ctx;
};
