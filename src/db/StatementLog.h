#pragma once

#include "db/LimsConnector.h"

#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <memory>

// A connector that writes every statement it passes on to a file, one line each, so lab IT can
// see what a bench sent and when: the time it was sent, its duration, its outcome ("rows N",
// "no rows", or "errors" with the numbers, followed by "(may have run)" or "(not sent)" when the
// link broke) and the statement with its secrets masked, separated by tabs. A file that cannot be
// written costs the line, never the statement.
class StatementLogConnector : public LimsConnector {
public:
    using Mask = std::function<QString(const QString&)>;

    StatementLogConnector(std::shared_ptr<LimsConnector> inner, QString path, Mask mask);
    StatementOutcome execute(const ConnectionRequest& connection, const QString& sql) override;
    void cancel() override { m_inner->cancel(); }

    LimsConnector& inner() { return *m_inner; }

    // The line for one statement (without its line end).
    static QString line(const QDateTime& sentAt, qint64 microseconds,
                        const StatementOutcome& outcome, const QString& maskedSql);

private:
    std::shared_ptr<LimsConnector> m_inner;
    QString m_path;
    std::unique_ptr<QFile> m_file;
    Mask m_mask;
};

// The connector with the statement log of orvane.conf's lims.statement_log put in front of it;
// the connector itself when the key is empty or absent (the default).
std::shared_ptr<LimsConnector> withStatementLog(std::shared_ptr<LimsConnector> connector,
                                                const QString& logPath,
                                                StatementLogConnector::Mask mask);
