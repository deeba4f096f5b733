/*
 * Answers each statement with the next queued outcome, after logging the statement text and its
 * connection. Once the queue is empty it answers with fallback, or with an empty StatementOutcome
 * when fallback is unset.
 */
#include "support/ScriptedConnector.h"

StatementOutcome rowsOutcome(const QStringList& columns, const QVector<ResultSet::Row>& rows) {
    StatementOutcome outcome;
    outcome.rows = ResultSet(columns, rows);
    return outcome;
}

StatementOutcome ScriptedConnector::execute(const ConnectionRequest& connection,
                                            const QString& sql) {
    statements.append(sql);
    connections.append(connection);
    // The queue takes precedence, so fallback only sees statements past the end of the script.
    if (!m_script.isEmpty())
        return m_script.dequeue();
    if (fallback)
        return fallback(sql);
    return StatementOutcome{};
}

void ScriptedConnector::pushRows(const QStringList& columns, const QVector<ResultSet::Row>& rows) {
    push(rowsOutcome(columns, rows));
}

void ScriptedConnector::pushError(qint32 number, const QString& description) {
    StatementOutcome outcome;
    outcome.errors.append(DbError{number, description});
    push(outcome);
}
