#pragma once

#include "db/LimsConnector.h"
#include "db/Waiting.h"

#include <functional>
#include <memory>

class LimsWorker;

// Runs LIMS statements: each on the LIMS thread, waited for through the waiter (the bench keeps
// its interface turning meanwhile, shows what it waits for and lets the technician stop
// waiting); up to five runs of a statement that times out (never of one that may have run:
// StatementRun::Unknown), all of them within the wait's bound; the error list shown once per
// run as one alert.
class Database {
public:
    // What the statements need from the program. Each is asked at every run, so that a test or
    // tool may change the connector or connection between statements.
    struct Seams {
        std::function<std::shared_ptr<LimsConnector>()> connector;
        // The connection string resolved, with the login and command time-outs.
        std::function<ConnectionRequest()> connection;
        // Shows an alert to the user.
        std::function<void(const QString&)> alert;
        // Waits for a statement on the LIMS thread; null blocks the calling thread.
        std::function<Waiter&()> waiter;
    };
    explicit Database(Seams seams);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    static constexpr int kRetryLimit = 5;
    // What a wait for the LIMS says when the flow gives no words of its own.
    static constexpr const char* kWaitingForLims = "Waiting for the LIMS…";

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
    // The outcome of a statement the bench stopped waiting for: whether it may have run (run),
    // how the wait ended and after how many seconds.
    static StatementOutcome stoppedOutcome(StatementRun run, WaitEnd end, int seconds);

private:
    StatementOutcome run(const QString& sql, int& attempts, bool showErrors, int& errorCount);
    StatementOutcome runOnce(const QString& sql, std::chrono::milliseconds& spent);

    Seams m_seams;
    std::unique_ptr<LimsWorker> m_worker;
    BlockingWaiter m_blocking;
};
