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
        // A missing or empty file is created with the LIMS's tables (and nothing in them). Only
        // the seed does this; the bench never lays out or seeds a laboratory on its own.
        bool createWhenMissing = false;
        // Bounds on a statement's answer (see SqliteDb::setAnswerLimits); a single value is
        // bounded by the bytes too.
        qint64 maxAnswerRows = 100000;
        qint64 maxAnswerBytes = 64 * 1024 * 1024;
    };

    // While a translated statement is prepared or run, the connection's authorizer checks it
    // and notes a function it refused.
    struct Restriction {
        bool active = false;
        QString deniedFunction;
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

    static constexpr int kSchemaVersion = 2;
    // The per-rack summary of outstanding tests exists (see RackSummary.h).
    bool hasRackSummary() const { return m_hasRackSummary; }

private:
    struct Parsed {
        std::optional<tsql::ProcedureCall> call;
        std::optional<tsql::Translation> query;
    };
    void ensureOpen();
    // Throws when the file open here has vanished, been replaced or been cut short since: the
    // statements would go to a file nobody will ever read again.
    void checkFileStillOurs();
    static Parsed parse(const QString& sql);
    ResultSet run(const Parsed& parsed);

    QString m_path;
    Options m_options;
    SqliteDb m_db;
    std::function<QDateTime()> m_clock;
    qint64 m_journalWrites = 0;
    // The file open here (device and inode; empty name for none), and the failure that ended
    // its use: once the file is lost, every statement answers that failure.
    QByteArray m_fileName;
    quint64 m_fileDevice = 0;
    quint64 m_fileInode = 0;
    QString m_lostFile;
    bool m_hasRackSummary = false;
    Restriction m_restriction;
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
