#include "db/Database.h"

#include "db/LimsWorker.h"
#include "db/OdbcConnector.h"
#include "db/ReadOnlyStatements.h"

#include <QElapsedTimer>

Database::Database(Seams seams)
    : m_seams(std::move(seams)), m_worker(std::make_unique<LimsWorker>()) {}

Database::~Database() = default;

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

StatementOutcome Database::stoppedOutcome(StatementRun run, WaitEnd end, int seconds) {
    StatementOutcome outcome;
    outcome.run = run;
    outcome.waitStopped = true;
    QString text = end == WaitEnd::Stopped
                       ? QStringLiteral("The bench stopped waiting for the LIMS after %1 seconds.")
                       : QStringLiteral("The LIMS did not answer within %1 seconds.");
    text = text.arg(seconds);
    switch (run) {
    case StatementRun::NotSent:
        text += QStringLiteral(" The statement was not sent.");
        break;
    case StatementRun::Unknown:
        text += QStringLiteral(" The statement may have run at the LIMS; it was not sent again.");
        break;
    case StatementRun::Answered:
        break;
    }
    outcome.errors.append(DbError{OdbcConnector::kGenericProviderError, text});
    return outcome;
}

StatementOutcome Database::runOnce(const QString& sql, std::chrono::milliseconds& spent) {
    ConnectionRequest request = m_seams.connection();
    const std::shared_ptr<LimsWorker::Job> job =
        m_worker->submit(m_seams.connector(), request, sql);
    Waiter& waiter = m_seams.waiter ? m_seams.waiter() : m_blocking;
    // A statement given up on still holds the LIMS thread: this one waits behind it, and the
    // technician may stop at once.
    const bool stopAtOnce = m_worker->holdsAbandoned();
    QElapsedTimer clock;
    clock.start();
    const WaitEnd end = waiter.wait(*job, QString::fromUtf8(kWaitingForLims),
                                    waiter.bounds().limit - spent, stopAtOnce);
    spent += std::chrono::milliseconds(clock.elapsed());
    if (end == WaitEnd::Finished)
        return job->outcome();
    StatementRun run = m_worker->abandon(job);
    if (run == StatementRun::Answered)
        return job->outcome();
    // A read that was under way changed nothing: it just gave no answer.
    if (run == StatementRun::Unknown && isReadOnlyStatement(sql))
        run = StatementRun::Answered;
    return stoppedOutcome(run, end, int((clock.elapsed() + 500) / 1000));
}

StatementOutcome Database::run(const QString& sql, int& attempts, bool showErrors,
                               int& errorCount) {
    StatementOutcome outcome;
    if (attempts == 0)
        attempts = 1;
    std::chrono::milliseconds spent{0};
    const std::chrono::milliseconds limit =
        (m_seams.waiter ? m_seams.waiter() : m_blocking).bounds().limit;
    for (;;) {
        outcome = runOnce(sql, spent);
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
        // A statement that may have run is never sent again, and none is sent past the bound.
        if (timedOut && attempts <= kRetryLimit && !outcome.outcomeUnknown() &&
            !outcome.waitStopped && spent < limit)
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
    int attempts = 0;
    int errorCount = 0;
    StatementOutcome outcome = run(sql, attempts, showErrors, errorCount);
    if (errorCount > 0)
        outcome.rows = ResultSet();
    return outcome;
}

bool Database::Exec_Command(const QString& sql, bool showErrors) {
    int attempts = 0;
    int errorCount = 0;
    run(sql, attempts, showErrors, errorCount);
    return errorCount == 0;
}
