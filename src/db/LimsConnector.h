#pragma once

#include "db/ResultSet.h"

#include <QList>
#include <QString>

// One entry of a connection's error list. Number 0 marks an informational entry.
struct DbError {
    qint32 number = 0;
    QString description;
};

// The provider's code for an expired query time-out (0x80040E31), as a signed 32-bit number.
constexpr qint32 kQueryTimeoutError = qint32(0x80040E31u);

// What is known of whether a statement ran at the LIMS.
enum class StatementRun {
    // The LIMS answered: with rows, none, or errors of its own.
    Answered,
    // It never left the bench (no connection could be opened, or the link was found dead first).
    NotSent,
    // The link broke after it was sent: it may have run at the LIMS. It was not sent again; a
    // caller that must know reads back what the LIMS holds.
    Unknown,
};

struct StatementOutcome {
    ResultSet rows;
    QList<DbError> errors;
    StatementRun run = StatementRun::Answered;
    // The bench stopped waiting for the answer (the technician, or the wait's bound): the LIMS
    // is not answering now, and asking it again at once would only wait again.
    bool waitStopped = false;

    bool outcomeUnknown() const { return run == StatementRun::Unknown; }
};

struct ConnectionRequest {
    QString connectionString;
    int commandTimeoutSeconds = 20;
    // The login time-out: a connection that cannot be opened within it is reported as an error
    // of its own (never as a query time-out, which would be tried again).
    int connectionTimeoutSeconds = 15;
};

// Runs one statement on a connection. A connection that cannot be opened is reported through the
// error list like a failed statement. A connector never sends a statement that changes the LIMS
// twice; when it cannot tell whether one ran, its outcome says so (StatementRun::Unknown).
class LimsConnector {
public:
    virtual ~LimsConnector() = default;
    virtual StatementOutcome execute(const ConnectionRequest& connection, const QString& sql) = 0;
    // Asks the statement that execute() is running now, on another thread, to stop where the
    // driver can; does nothing when none runs. Safe to call from any thread.
    virtual void cancel() {}
};
