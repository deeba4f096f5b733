#pragma once

#include "db/LimsConnector.h"
#include "lims/SqliteDb.h"
#include "lims/TsqlParser.h"

#include <QDateTime>
#include <QString>
#include <functional>

// The embedded LIMS: a SQLite file that answers the statements the bench sends, for the
// fall-back when no LIMS connection is configured, for demonstrations, training and tests.
//
// A statement is read as T-SQL: procedure calls run C++ procedures over the store, the few
// selects and updates are translated with every value bound. Every statement is written to the
// journal table with its error text, secrets masked.
class EmbeddedLims {
public:
    struct Options {
        // A file created by the first statement gets the demo laboratory.
        bool seedWhenCreated = true;
        // Bounds on a statement's answer (see SqliteDb::setAnswerLimits); a single value is
        // bounded by the bytes too.
        qint64 maxAnswerRows = 100000;
        qint64 maxAnswerBytes = 64 * 1024 * 1024;
    };

    explicit EmbeddedLims(QString path);
    EmbeddedLims(QString path, Options options);
    EmbeddedLims(const EmbeddedLims&) = delete;
    EmbeddedLims& operator=(const EmbeddedLims&) = delete;

    // Runs one statement; never throws. The time-out bounds both the wait for a file that
    // another program holds locked and the statement's own run time: past it the statement is
    // stopped and answers the time-out error, as a LIMS server's query time-out does.
    StatementOutcome execute(const QString& sql, int commandTimeoutSeconds = 20);

    // The newest journal entries, oldest first: columns AT, STATEMENT, ERROR.
    StatementOutcome journal(int limit = 100);

    // The clock the LIMS stamps its records with.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

    QString path() const { return m_path; }
    // Direct access for the seed and for tests that check what a statement changed.
    SqliteDb& db();

    static constexpr int kSchemaVersion = 1;

private:
    struct Parsed {
        std::optional<tsql::ProcedureCall> call;
        std::optional<tsql::Translation> query;
    };
    void ensureOpen();
    static Parsed parse(const QString& sql);
    ResultSet run(const Parsed& parsed);

    QString m_path;
    Options m_options;
    SqliteDb m_db;
    std::function<QDateTime()> m_clock;
    qint64 m_journalWrites = 0;
};

// Creates the embedded LIMS's tables in an open, empty database.
void createLimsSchema(SqliteDb& db);
// Registers the T-SQL functions the bench's selects use (charindex, isNumeric).
void registerLimsFunctions(SqliteDb& db);

// The text of a timestamp as the store keeps it.
QString limsTimestamp(const QDateTime& when);

// Salted password hash as the store keeps it (hex SHA-256 of salt and UTF-8 password).
QString limsPasswordHash(const QString& salt, const QString& password);
QString limsNewSalt();
