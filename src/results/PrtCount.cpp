/*
 * Builds the particle-count statements for the LIMS and runs them through the context's database
 * while a waiter text names the sample. Save_Results sends one count and records the answer in the
 * ResultRecord fields and the save flags. When the link breaks during a save, Check_Saved reads
 * back the sample's current test and newest history to decide whether the count was stored.
 * Redo_Sample and Remove_Sample act for the employee given at construction, not for their name
 * argument. In debug mode the save, redo and removal build their statement, send nothing and
 * report success.
 */
#include "results/PrtCount.h"

#include "db/Database.h"
#include "db/LimsValue.h"
#include "db/SqlText.h"
#include "employee/Employee.h"
#include "seams/AppContext.h"
#include "seams/BenchWaiter.h"
#include "settings/LabCode.h"

namespace {
// Built once from kLaboratoryCode as Latin-1; every statement sends it as the lab code, and a
// debug or read-back success copies it into Lab_Code.
const QString kLabCode = QString::fromLatin1(kLaboratoryCode);

// The text from SqlDecimal is trimmed and then quoted, so each count reaches the procedure as a
// quoted string.
QString count(double value) {
    return SqlQuoted(SqlDecimal(value).trimmed());
}

// Only errors with a nonzero number count, so an outcome with no errors, or only zero-numbered
// ones, is treated as answered even when it has no rows.
bool failed(const StatementOutcome& outcome) {
    for (const DbError& e : outcome.errors) {
        if (e.number != 0)
            return true;
    }
    return false;
}

// The errors of a statement as one line each: "Error[n] text".
QString problemText(const QList<DbError>& errors) {
    // Zero-numbered errors are skipped. For example, errors {0, "x"} and {547, " conflict "} give
    // the single line "Error[547] conflict", and with nothing left the fallback text is used.
    QStringList lines;
    for (const DbError& e : errors) {
        if (e.number != 0)
            lines.append(QStringLiteral("Error[%1] %2").arg(e.number).arg(e.description.trimmed()));
    }
    return lines.isEmpty() ? QStringLiteral("The LIMS gave no answer.")
                           : lines.join(QStringLiteral("\r\n"));
}
} // namespace

// The instrument, file name, method, volume factor and test flag are fixed. Only the lab number,
// employee number and the eight counts vary: the lab number is trimmed and quoted, and the
// employee number is written bare.
QString PrtCount::saveStatement(const QString& labNumber, int empNum, double sampleVolume,
                                double pc2, double pc5, double pc15, double pc25, double pc50,
                                double pc100, double pc200) {
    return QStringLiteral("exec Lab.dbo.import_PC002 @labnumber = ") +
           SqlQuoted(labNumber.trimmed()) +
           QStringLiteral(", @instrumentid = 'PC002', @filename = 'USER_INTERFACE', @labcode = ") +
           SqlQuoted(kLabCode) + QStringLiteral(", @method = 'ISO4406', @sampleVolume = ") +
           count(sampleVolume) + QStringLiteral(", @factorVolume = 1, @pc2m = ") + count(pc2) +
           QStringLiteral(", @pc5m = ") + count(pc5) + QStringLiteral(", @pc15m = ") + count(pc15) +
           QStringLiteral(", @pc25m = ") + count(pc25) + QStringLiteral(", @pc50m = ") +
           count(pc50) + QStringLiteral(", @pc100m = ") + count(pc100) +
           QStringLiteral(", @pc200m = ") + count(pc200) + QStringLiteral(", @empnum = ") +
           QString::number(empNum) + QStringLiteral(", @test = 'N' ");
}

void PrtCount::Save_Results(const QString& Lab_Number, int Emp_Num, double sample_Volume,
                            double PC2, double PC5, double PC15, double PC25, double PC50,
                            double PC100, double PC200, const QString&) {
    const QString sql =
        saveStatement(Lab_Number, Emp_Num, sample_Volume, PC2, PC5, PC15, PC25, PC50, PC100, PC200);
    // Cleared before the debug branch, so no save leaves the flags or problem of an earlier save
    // behind.
    saveOutcomeUnknown = false;
    saveWaitStopped = false;
    saveProblem.clear();
    // A debug save reports DONE with the bench's lab code, but leaves Lab_Id and Run_No as they
    // were.
    if (m_ctx.debugMode()) {
        Status = QStringLiteral("DONE");
        Lab_Code = kLabCode;
        saveOk = true;
        return;
    }
    // words lives until the method returns, so its text covers both the statement and the reading
    // of its answer.
    const BenchWaiter::Words words(
        m_ctx.waiter(),
        QStringLiteral("Saving the count of sample %1 to the LIMS…").arg(Lab_Number.trimmed()));
    // Both flags are taken from the outcome before the rows are looked at, so they are set even
    // when no row came back.
    const StatementOutcome outcome = m_ctx.db().runStatement(sql, false);
    saveOutcomeUnknown = outcome.outcomeUnknown();
    saveWaitStopped = outcome.waitStopped;
    ResultSet rs = outcome.rows;
    // With no row, Status, Lab_Id, Lab_Code and Run_No keep their earlier values and only the
    // problem text explains the failure.
    if (rs.atEnd()) {
        saveOk = false;
        saveProblem = problemText(outcome.errors);
        return;
    }
    const QString status = rs.text(QStringLiteral("STATUS")).trimmed();
    // Any status other than DONE or PENDING is a refusal. For example, STATUS "HOLD" with an empty
    // MESSAGE gives saveProblem "The LIMS answered HOLD." and Status "HOLD".
    const bool saved = status == QLatin1String("DONE") || status == QLatin1String("PENDING");
    if (!saved) {
        saveProblem = rs.text(QStringLiteral("MESSAGE")).trimmed();
        if (saveProblem.isEmpty())
            saveProblem = QStringLiteral("The LIMS answered ") + status + QLatin1Char('.');
    }
    // A pending save is reported as done.
    Status = saved ? QStringLiteral("DONE") : status;
    // Lab_Id and Lab_Code are taken from the answer even when the save was refused.
    Lab_Id = rs.text(QStringLiteral("LAB_ID"));
    Lab_Code = rs.text(QStringLiteral("LAB_CODE"));
    // A run number the bench cannot hold keeps the previous one rather than a wrapped value.
    if (const std::optional<int> runNo = limsInt(rs.value(QStringLiteral("RUN_NO"))))
        Run_No = *runNo;
    rs.close();
    // saveOk is set only after the row has been read and the set closed.
    saveOk = saved;
}

// The technician's trimmed full name goes inside parentheses in the comment. The lab number is
// quoted untrimmed here, unlike in the save and history statements.
QString PrtCount::redoStatement(const QString& labNumber, const QString& fullName) {
    return QStringLiteral("exec Lab.dbo.labtrack_inserttest  @labnumber = ") +
           SqlQuoted(labNumber) + QStringLiteral(", @labcode = ") + SqlQuoted(kLabCode) +
           QStringLiteral(", @testgrp = 'PrtCount', @class = 'REDO', @comments = ") +
           SqlQuoted(QStringLiteral("Test inserted by technician (") + fullName.trimmed() +
                     QLatin1Char(')')) +
           QStringLiteral(",@return_status = 'Y'");
}

// The name argument is ignored. redoRunNo is zeroed before the debug branch, so a debug redo
// returns true with redoRunNo 0.
bool PrtCount::Redo_Sample(const QString& Lab_Number, const QString&) {
    const QString sql = redoStatement(Lab_Number, m_employee.Full_name);
    redoRunNo = 0;
    if (m_ctx.debugMode())
        return true;
    const BenchWaiter::Words words(
        m_ctx.waiter(),
        QStringLiteral("Asking the LIMS for a rerun of sample %1…").arg(Lab_Number.trimmed()));
    ResultSet rs = m_ctx.db().Get_Recordset(sql, true);
    if (rs.atEnd())
        return false;
    // Only READY counts as inserted. A missing RUN_NO column, or a value limsInt cannot read,
    // leaves redoRunNo at 0 even for an inserted repeat.
    const bool inserted = rs.text(QStringLiteral("STATUS")).trimmed() == QLatin1String("READY");
    redoRunNo = inserted && rs.hasColumn(QStringLiteral("RUN_NO"))
                    ? limsInt(rs.value(QStringLiteral("RUN_NO"))).value_or(0)
                    : 0;
    rs.close();
    return inserted;
}

// The employee number is written bare, and the action code is quoted as given.
QString PrtCount::removeStatement(const QString& labNumber, int empNum, const QString& action) {
    return QStringLiteral("exec lab.dbo.labtrack_testaction @labnumber = ") + SqlQuoted(labNumber) +
           QStringLiteral(", @empnum = ") + QString::number(empNum) +
           QStringLiteral(", @labcode = ") + SqlQuoted(kLabCode) +
           QStringLiteral(", @testgrp = 'PrtCount', @testaction = ") + SqlQuoted(action) +
           QLatin1Char(' ');
}

// The employee number comes from the logged-in employee, and the removal succeeds only when
// LAB_STATUS is DONE.
bool PrtCount::Remove_Sample(const QString& Lab_Number, const QString& Action) {
    const QString sql = removeStatement(Lab_Number, m_employee.Emp_Num, Action);
    if (m_ctx.debugMode())
        return true;
    const BenchWaiter::Words words(
        m_ctx.waiter(), QStringLiteral("Taking sample %1 off the particle count at the LIMS…")
                            .arg(Lab_Number.trimmed()));
    ResultSet rs = m_ctx.db().Get_Recordset(sql, true);
    if (rs.atEnd())
        return false;
    const bool removed = rs.text(QStringLiteral("LAB_STATUS")).trimmed() == QLatin1String("DONE");
    rs.close();
    return removed;
}

// The procedure takes positional arguments: the lab code first, then the trimmed lab number.
QString PrtCount::historyStatement(const QString& labNumber) {
    return QStringLiteral("exec labrack.dbo.get_pc_history ") + SqlQuoted(kLabCode) +
           QStringLiteral(", ") + SqlQuoted(labNumber.trimmed());
}

// This read has no waiter text and no debug branch, and hands back the set as the database
// returned it.
ResultSet PrtCount::Get_PC_History(const QString& Lab_Number) {
    return m_ctx.db().Get_Recordset(historyStatement(Lab_Number), true);
}

// @status null asks for the test whatever its state, which is what the read-back needs to tell
// READY from DONE or anything else.
QString PrtCount::currentTestStatement(const QString& labNumber) {
    return QStringLiteral("exec labrack.dbo.Get_RackSample  @lab_number = ") +
           SqlQuoted(labNumber.trimmed()) + QStringLiteral(", @lab_code = ") + SqlQuoted(kLabCode) +
           QStringLiteral(", @lab_id = null, @test_group = 'PrtCount', @weight_required = 0, "
                          "@showWeighed = 0, @status = null, @test = 'n' ");
}

namespace {

// The three codes of a code string ("17/14/11"), for comparing a count with what the LIMS
// coded; an empty code stays empty.
QStringList codesOf(const QString& codeString) {
    // For example, " 17/ 14 /11 " gives ["17","14","11"] and an empty string gives [""]. The lists
    // are compared in order, so the same codes in a different order differ.
    QStringList codes = codeString.trimmed().split(QLatin1Char('/'));
    for (QString& code : codes)
        code = code.trimmed();
    return codes;
}

} // namespace

SavedCount PrtCount::Check_Saved(const QString& Lab_Number, int runNo, const QString& codeString) {
    // The save marks the sample's test done and enters the count as the sample's own newest
    // history, in one call: a test still waiting means nothing was stored. The count is held
    // only by the run it was counted for, with its own codes: a run before it or after it,
    // another count of the same run, or a test no longer waiting (put on hold) is not it.
    const BenchWaiter::Words words(
        m_ctx.waiter(), QStringLiteral("Asking the LIMS whether it holds the count of sample %1…")
                            .arg(Lab_Number.trimmed()));
    StatementOutcome test = m_ctx.db().runStatement(currentTestStatement(Lab_Number), false);
    // Only a numbered error makes the LIMS unreachable; an answer with no rows goes on to the
    // check below.
    if (failed(test))
        return SavedCount::Unreachable;
    ResultSet& current = test.rows;
    // These are reset only once the first statement has answered, so an Unreachable there leaves
    // the previous read-back's values.
    readBackRun = 0;
    readBackStatus.clear();
    // The sample has no particle-count test at all, so no save was expected.
    if (current.atEnd())
        return SavedCount::NotExpected;
    const QString status = current.text(QStringLiteral("STATUS")).trimmed().toUpper();
    const std::optional<int> currentRun = limsInt(current.value(QStringLiteral("RUN_NO")));
    readBackRun = currentRun.value_or(0);
    readBackStatus = status;
    // The sample's current test is another run than the count's: the count's is not waiting.
    if (runNo > 0 && currentRun && *currentRun != runNo)
        return SavedCount::NotExpected;
    // The status was upper-cased above, so "ready" also counts as still waiting.
    if (status == QLatin1String("READY"))
        return SavedCount::Outstanding;
    // Any other status, such as one for a test put on hold, means the test no longer expects this
    // count.
    if (status != QLatin1String("DONE") && status != QLatin1String("PENDING"))
        return SavedCount::NotExpected;
    // The test's LAB_ID ties it to the newest history row; an empty one can never match, so it
    // gives NotExpected.
    const QString labId = current.text(QStringLiteral("LAB_ID")).trimmed();
    StatementOutcome history = m_ctx.db().runStatement(historyStatement(Lab_Number), false);
    if (failed(history))
        return SavedCount::Unreachable;
    ResultSet& newest = history.rows;
    if (labId.isEmpty() || newest.atEnd() ||
        newest.text(QStringLiteral("LAB_ID")).trimmed() != labId ||
        newest.text(QStringLiteral("STATUS")).trimmed() == QLatin1String("NOT_ENTERED"))
        return SavedCount::NotExpected;
    // Another count of the same run stored by someone else: the codes the LIMS holds differ.
    if (!codeString.trimmed().isEmpty() &&
        codesOf(newest.text(QStringLiteral("ISO"))) != codesOf(codeString))
        return SavedCount::NotExpected;
    // Run_No changes only when the current test's run could be read; otherwise it keeps its
    // earlier value.
    Status = QStringLiteral("DONE");
    Lab_Id = labId;
    Lab_Code = kLabCode;
    if (currentRun)
        Run_No = *currentRun;
    return SavedCount::Stored;
}
