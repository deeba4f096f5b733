#pragma once

#include "db/LimsConnector.h"

#include <functional>

// Runs LIMS statements: up to five runs of a statement that times out (never of one that may
// have run: StatementRun::Unknown), the error list shown once per run as one alert.
class Database {
public:
    // What the statements need from the program. Each is asked at every run, so that a test or
    // tool may change the connector or connection between statements.
    struct Seams {
        std::function<LimsConnector&()> connector;
        // The resolved connection string.
        std::function<QString()> connectionString;
        // Shows an alert to the user.
        std::function<void(const QString&)> alert;
    };
    explicit Database(Seams seams) : m_seams(std::move(seams)) {}

    static constexpr int kRetryLimit = 5;

    // Never fails with a null: a failed statement gives an empty result set.
    ResultSet Get_Recordset(const QString& sql, bool showErrors = true);
    // True when the statement ran with no error of a non-zero number.
    bool Exec_Command(const QString& sql, bool showErrors = true);
    // The statement's whole outcome, for a caller that must know whether a failed write may have
    // run; its rows are empty when it failed, as Get_Recordset's.
    StatementOutcome runStatement(const QString& sql, bool showErrors);
    // Counts the errors with a non-zero number and shows their text when asked to.
    int Check_DB_Errors(const QList<DbError>& errors, bool showErrors);

    // The alert text for an error list ("" when no entry has a non-zero number).
    static QString errorText(const QList<DbError>& errors);

private:
    StatementOutcome run(const QString& sql, int& attempts, bool showErrors, int& errorCount);

    Seams m_seams;
    int m_recordsetAttempts = 0;
    int m_execAttempts = 0;
};
