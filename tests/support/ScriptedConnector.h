#pragma once

#include "db/LimsConnector.h"

#include <QQueue>
#include <QStringList>
#include <functional>

// A LIMS that answers from a script: each statement takes the next scripted outcome (or, once
// the script is used up, the default answer) and every statement text is kept.
class ScriptedConnector : public LimsConnector {
public:
    StatementOutcome execute(const ConnectionRequest& connection, const QString& sql) override;

    void push(StatementOutcome outcome) { m_script.enqueue(std::move(outcome)); }
    void pushRows(const QStringList& columns, const QVector<ResultSet::Row>& rows);
    void pushError(qint32 number, const QString& description);
    void pushTimeout() { pushError(kQueryTimeoutError, QStringLiteral("Query timeout expired")); }
    // Answers statements the script does not cover; by default an empty result.
    std::function<StatementOutcome(const QString& sql)> fallback;

    QStringList statements;
    QList<ConnectionRequest> connections;

private:
    QQueue<StatementOutcome> m_script;
};

StatementOutcome rowsOutcome(const QStringList& columns, const QVector<ResultSet::Row>& rows);
