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

struct StatementOutcome {
    ResultSet rows;
    QList<DbError> errors;
};

struct ConnectionRequest {
    QString connectionString;
    int commandTimeoutSeconds = 20;
    int connectionTimeoutSeconds = 300;
};

// Opens a connection, runs one statement and closes the connection again. A connection that
// cannot be opened is reported through the error list like a failed statement.
class LimsConnector {
public:
    virtual ~LimsConnector() = default;
    virtual StatementOutcome execute(const ConnectionRequest& connection, const QString& sql) = 0;
};
