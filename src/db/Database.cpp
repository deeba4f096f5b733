#include "db/Database.h"

QString Database::errorText(const QList<DbError>& errors) {
    QString text;
    for (const DbError& e : errors) {
        if (e.number == 0)
            continue;
        text += QStringLiteral("Error[") + QString::number(e.number) + QStringLiteral("]\r\n\r\n") +
                e.description + QStringLiteral("\r\n\r\n\r\n");
    }
    return text;
}

int Database::Check_DB_Errors(const QList<DbError>& errors, bool showErrors) {
    int count = 0;
    for (const DbError& e : errors) {
        if (e.number != 0)
            ++count;
    }
    const QString text = errorText(errors);
    if (!text.trimmed().isEmpty() && showErrors && m_seams.alert)
        m_seams.alert(text);
    return count;
}

StatementOutcome Database::run(const QString& sql, int& attempts, bool showErrors,
                               int& errorCount) {
    StatementOutcome outcome;
    if (attempts == 0)
        attempts = 1;
    for (;;) {
        ConnectionRequest request;
        request.connectionString = m_seams.connectionString();
        outcome = m_seams.connector().execute(request, sql);
        errorCount = Check_DB_Errors(outcome.errors, showErrors);
        bool timedOut = false;
        if (errorCount > 0) {
            for (const DbError& e : outcome.errors) {
                if (e.number == kQueryTimeoutError) {
                    timedOut = true;
                    ++attempts;
                }
            }
        }
        // A statement that may have run is never sent again.
        if (timedOut && attempts <= kRetryLimit && !outcome.outcomeUnknown())
            continue;
        break;
    }
    attempts = 0;
    return outcome;
}

ResultSet Database::Get_Recordset(const QString& sql, bool showErrors) {
    return runStatement(sql, showErrors).rows;
}

StatementOutcome Database::runStatement(const QString& sql, bool showErrors) {
    int errorCount = 0;
    StatementOutcome outcome = run(sql, m_recordsetAttempts, showErrors, errorCount);
    if (errorCount > 0)
        outcome.rows = ResultSet();
    return outcome;
}

bool Database::Exec_Command(const QString& sql, bool showErrors) {
    int errorCount = 0;
    run(sql, m_execAttempts, showErrors, errorCount);
    return errorCount == 0;
}
