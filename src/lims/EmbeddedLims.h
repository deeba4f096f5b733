#pragma once

#include "db/LimsConnector.h"
#include "lims/SqliteDb.h"
#include "lims/TsqlParser.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

// The embedded LIMS: a SQLite file that answers the statements the bench sends, for the
// fall-back when no LIMS connection is configured, for demonstrations, training and tests.
//
// A statement is read as T-SQL: procedure calls run C++ procedures over the store, the few
// selects and updates are translated with every value bound. Every statement is written to the
// journal table with its error text, secrets masked: a change in its own transaction, together
// with its entry; a statement that changed nothing (a read, a failure) is kept in memory and
// written with the connection's next change, or when it closes, so that a read never waits for
// the write lock.
//
// One EmbeddedLims is one connection, used by one thread at a time; many may share a file (the
// LIMS server runs one per client). SQLite alone opens the file: the checks that it is still
// the file that was opened use stat() on its name, never a descriptor of their own (closing any
// descriptor of a file drops every lock the process holds on it).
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
        // Statements refused before they run (unreadable, unknown names) that one connection may
        // send; past them it takes no more. The journal keeps every entry, so a flood of such
        // statements must end somewhere. 0: no bound.
        int maxRefusedStatements = 1000;
        // Shared by the connections of one process to the file (the LIMS server's clients):
        // their changes take turns in the order they came instead of polling SQLite's lock.
        std::shared_ptr<WriterQueue> writerQueue;
    };

    // While a translated statement is prepared or run, the connection's authorizer checks it
    // and notes a function it refused.
    struct Restriction {
        bool active = false;
        QString deniedFunction;
    };

    explicit EmbeddedLims(QString path);
    EmbeddedLims(QString path, Options options);
    // Writes the journal entries still held in memory, then closes the file.
    ~EmbeddedLims();
    EmbeddedLims(const EmbeddedLims&) = delete;
    EmbeddedLims& operator=(const EmbeddedLims&) = delete;

    // Runs one statement; never throws. The time-out bounds both the wait for a file that
    // another program holds locked and the statement's own run time: past it the statement is
    // stopped and answers the time-out error, as a LIMS server's query time-out does.
    StatementOutcome execute(const QString& sql, int commandTimeoutSeconds = 20);

    // Answers errors found before a statement reached the LIMS (by the training server in front
    // of it: a session setting it refuses, a request that is no SQL batch): journaled and counted
    // against the connection's cut-off like the LIMS's own refusals, so that no way of being
    // refused escapes either. The text is journaled as sent, secrets masked.
    StatementOutcome refuse(const QString& sql, const QList<DbError>& errors);

    // The newest journal entries, oldest first: columns AT, STATEMENT, ERROR. Those held in
    // memory are written first.
    StatementOutcome journal(int limit = 100);

    // The clock the LIMS stamps its records with.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

    QString path() const { return m_path; }
    // Direct access for the procedures, the seed and for tests that check what a statement
    // changed. Opens the file when it is not open; never checks or closes it (a procedure
    // reaches the store through it while its statement runs).
    SqliteDb& db();
    // A change a procedure that only reads asks for on the side (a password's hash brought up to
    // date): made after its statement, in a transaction of its own; given up, without failing
    // the statement, when the store is busy or refuses it.
    void changeAfterStatement(const QString& sql, const QVariantList& params);
    // The connection is open (a statement that found the store failing closes it, with the
    // journal entries it held written; the next statement opens it afresh).
    bool isOpen() const { return m_db.isOpen(); }

    static constexpr int kSchemaVersion = 7;
    // The per-rack summary of outstanding tests exists (see RackSummary.h).
    bool hasRackSummary() const { return m_hasRackSummary; }
    // The priority list's kept counts exist (a read-only file of an older version may lack them).
    bool hasPriorityCounts() const { return m_hasPriorityCounts; }
    // The rack list's kept rows exist.
    bool hasRackList() const { return m_hasRackList; }

private:
    struct Parsed {
        std::optional<tsql::ProcedureCall> call;
        std::optional<tsql::Translation> query;
    };
    struct JournalEntry {
        QString at;
        QString statement;
        QVariant error;
    };
    // The connection's refused statements: the error that cuts it off, whether it has been cut
    // off, and one more refusal counted (true when that one reaches the cut-off).
    DbError cutOffError() const;
    bool isCutOff() const;
    bool countRefusal();
    // Between statements: opens the file, or checks that the open one is still ours.
    void ensureOpen();
    void open();
    // Throws (and remembers why) when the file open here has been deleted, replaced or cut short
    // since: the statements would go to a file nobody will ever read again. Closes nothing.
    void checkFileStillOurs();
    enum class Whole { Yes, No, Unknown };
    Whole holdsEveryPage();
    // Closes the connection after a statement, never during one.
    void closeConnection();
    Parsed parse(const QString& sql) const;
    ResultSet run(const Parsed& parsed);
    JournalEntry journalEntry(const QString& sql, const QString& errorText) const;
    // Inside a write transaction: the entries, and the journal kept to its newest entries.
    void insertJournal(const QVector<JournalEntry>& entries);
    // Inside a write transaction: the entries held in memory (given up when the store refuses
    // them); they leave memory when the transaction commits.
    void insertPendingJournal();
    // Writes the entries held in memory in a transaction of their own, waiting at most
    // busyMs for the write lock; false when they stay in memory.
    bool flushJournal(int busyMs);
    void makeChangesAfterStatement();

    QString m_path;
    Options m_options;
    SqliteDb m_db;
    std::function<QDateTime()> m_clock;
    int m_refusedStatements = 0;
    QVector<JournalEntry> m_pendingJournal;
    QVector<std::pair<QString, QVariantList>> m_changesAfterStatement;
    // The file open here (device and inode; empty name for none), the largest size it has been
    // seen at, and the failure that ended its use: once the file is lost, every statement
    // answers that failure.
    QByteArray m_fileName;
    quint64 m_fileDevice = 0;
    quint64 m_fileInode = 0;
    qint64 m_largestFileSize = 0;
    QString m_lostFile;
    bool m_hasRackSummary = false;
    bool m_hasGroupCounts = false;
    bool m_hasPriorityCounts = false;
    bool m_hasRackList = false;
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
