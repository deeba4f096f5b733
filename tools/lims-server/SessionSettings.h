#pragma once

#include "db/LimsConnector.h"

#include <QString>

// The session SET statements that drivers and tools put before a statement (or send alone). The
// embedded LIMS answers one statement per batch and behaves as a server with the usual session
// defaults whatever they say, so the common options are accepted and the statement after them runs
// as sent. A SET the server does not understand, or cannot honour, refuses the whole batch with a
// numbered error and nothing runs, as a server refuses a batch that does not compile.
namespace sessionsettings {

struct Batch {
    int settings = 0;      // SET statements accepted
    QString statement;     // the rest of the batch, as sent; empty when it held SETs only
    QList<DbError> errors; // when not empty, the batch is refused
};

// Splits the leading SET statements off a batch. A batch that does not begin with SET (or that
// cannot be read at all) is left whole for the LIMS, which answers its own errors for it.
Batch split(const QString& batch);

} // namespace sessionsettings
