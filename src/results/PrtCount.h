#pragma once

#include "db/ResultSet.h"
#include "results/ResultRecord.h"

#include <QString>

class AppContext;
class Employee;

// What the LIMS holds of a count whose save was not confirmed, read back from the sample's
// current particle-count test and its newest history.
enum class SavedCount {
    // The test is no longer waiting and the newest history is the sample's own count.
    Stored,
    // The test still waits for a count: the count is not stored, and a save would be taken.
    Outstanding,
    // No test of the sample waits for a count, yet the newest history is not its own: the count
    // is not stored, and a save would be refused.
    NotExpected,
    // The LIMS did not answer the read-back.
    Unreachable,
};

// The particle-count result of one sample and the bench's only way of writing particle-count
// outcomes to the LIMS: saving a count, asking for a repeat, taking a sample off the test.
class PrtCount : public ResultRecord {
public:
    PrtCount(AppContext& ctx, Employee& employee) : m_ctx(ctx), m_employee(employee) {}

    // Outcome of the last Save_Results; the caller clears it before each count.
    bool saveOk = false;
    // Why the last Save_Results did not save: the LIMS's refusal or error, in its words.
    QString saveProblem;
    // The link broke after the last save was sent: it may have been stored (Check_Saved).
    bool saveOutcomeUnknown = false;
    // The bench stopped waiting for the last save's answer (the technician, or the wait's
    // bound): the LIMS is not answering now.
    bool saveWaitStopped = false;

    // Saves a finished count. The outcome is in saveOk, Status, Lab_Id, Lab_Code and Run_No;
    // a save that failed is not shown to the user here (the caller checks and tells once).
    // Comments is part of the call but never reaches the LIMS.
    void Save_Results(const QString& Lab_Number, int Emp_Num, double sample_Volume, double PC2,
                      double PC5, double PC15, double PC25, double PC50, double PC100, double PC200,
                      const QString& Comments);
    // Asks the LIMS for a repeat test, always in the name of the logged-in employee.
    bool Redo_Sample(const QString& Lab_Number, const QString& employee_name);
    // The run of the repeat the last Redo_Sample inserted, when the LIMS said (0 otherwise).
    int redoRunNo = 0;
    // Records that a sample was taken off the test, with a removal code.
    bool Remove_Sample(const QString& Lab_Number, const QString& Action);
    // The sample's particle-count history, as the bath reads it.
    ResultSet Get_PC_History(const QString& Lab_Number);
    // Reads back whether the LIMS holds a count of the sample whose save was not confirmed: the
    // count of run runNo (0: whatever run is current) with these codes (empty: any). When it
    // does, Status, Lab_Id, Lab_Code and Run_No are those of the stored count. Shows nothing.
    SavedCount Check_Saved(const QString& Lab_Number, int runNo = 0,
                           const QString& codeString = QString());
    // What the last read-back found of the sample's current test: its run (0: none) and status.
    int readBackRun = 0;
    QString readBackStatus;

    static QString saveStatement(const QString& labNumber, int empNum, double sampleVolume,
                                 double pc2, double pc5, double pc15, double pc25, double pc50,
                                 double pc100, double pc200);
    static QString redoStatement(const QString& labNumber, const QString& fullName);
    static QString removeStatement(const QString& labNumber, int empNum, const QString& action);
    static QString historyStatement(const QString& labNumber);
    // The sample's current particle-count test, whatever its status.
    static QString currentTestStatement(const QString& labNumber);

private:
    AppContext& m_ctx;
    Employee& m_employee;
};
