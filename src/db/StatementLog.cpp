#include "db/StatementLog.h"

#include "db/LogText.h"
#include "db/SafeFiles.h"

#include <QDateTime>

StatementLogConnector::StatementLogConnector(std::shared_ptr<LimsConnector> inner, QString path,
                                             Mask mask)
    : m_inner(std::move(inner)), m_path(std::move(path)), m_mask(std::move(mask)) {}

QString StatementLogConnector::line(const QDateTime& sentAt, qint64 microseconds,
                                    const StatementOutcome& outcome, const QString& maskedSql) {
    QStringList numbers;
    for (const DbError& e : outcome.errors) {
        if (e.number != 0)
            numbers.append(QString::number(e.number));
    }
    QString result;
    if (!numbers.isEmpty())
        result = QStringLiteral("errors ") + numbers.join(QLatin1Char(','));
    else if (outcome.rows.hasColumns())
        result = QStringLiteral("rows %1").arg(outcome.rows.rowCount());
    else
        result = QStringLiteral("no rows");
    // Whether a failed statement reached the LIMS, for lab IT reading back a broken link.
    if (outcome.run == StatementRun::Unknown)
        result += QStringLiteral(" (may have run)");
    else if (outcome.run == StatementRun::NotSent)
        result += QStringLiteral(" (not sent)");
    // Escaped as the LIMS's journal is: no control character, separator or direction override
    // in a statement can cut, forge or disguise a line.
    const QString statement = escapedLogText(maskedSql);
    return QStringLiteral("%1\t%2 ms\t%3\t%4")
        .arg(sentAt.toString(Qt::ISODateWithMs))
        .arg(double(microseconds) / 1000.0, 0, 'f', 1)
        .arg(result, statement);
}

StatementOutcome StatementLogConnector::execute(const ConnectionRequest& connection,
                                                const QString& sql) {
    const QDateTime sentAt = QDateTime::currentDateTime();
    QElapsedTimer timer;
    timer.start();
    StatementOutcome outcome = m_inner->execute(connection, sql);
    const qint64 micros = timer.nsecsElapsed() / 1000;
    // Opened without following a link, group-writable when made: every user of the bench adds
    // their statements to the one log.
    // A log moved away (rotated) or deleted is started afresh at its path.
    if (m_file && m_file->isOpen() && !pathNamesOpenFile(*m_file, m_path))
        m_file.reset();
    if (!m_file)
        m_file = openAppendNoFollow(m_path);
    if (m_file && m_file->isOpen()) {
        const QString masked = m_mask ? m_mask(sql) : sql;
        m_file->write((line(sentAt, micros, outcome, masked) + QLatin1Char('\n')).toUtf8());
        m_file->flush();
    }
    return outcome;
}

std::shared_ptr<LimsConnector> withStatementLog(std::shared_ptr<LimsConnector> connector,
                                                const QString& logPath,
                                                StatementLogConnector::Mask mask) {
    if (logPath.trimmed().isEmpty())
        return connector;
    return std::make_shared<StatementLogConnector>(std::move(connector), logPath.trimmed(),
                                                   std::move(mask));
}
