#pragma once

#include "db/ResultSet.h"
#include "lims/LimsError.h"
#include "lims/WriterQueue.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// A small owner of one SQLite connection. Every value reaches SQLite as a bound parameter;
// prepared statements are kept per SQL text. Failures throw LimsError with a text that names the
// database file, never the statement's values.
class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    // Opens (and creates when allowed) the file; a "file:" URI is accepted. Throws on failure.
    void open(const QString& path, bool create);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    bool isReadOnly() const;
    QString path() const { return m_path; }
    // How long a statement waits for a lock another connection holds. The wait polls in short
    // steps (SQLite's own handler sleeps up to 100 ms at a time, far longer than a bench's
    // statement takes), so a waiting writer starts soon after the lock is free.
    void setBusyTimeout(int milliseconds);
    int busyTimeout() const { return m_busyTimeoutMs; }
    // The turns this connection's write transactions take with the process's other connections
    // to the file (none: SQLite's lock alone orders them).
    void setWriterQueue(std::shared_ptr<WriterQueue> writers) { m_writers = std::move(writers); }
    WriterQueue* writerQueue() const { return m_writers.get(); }
    // Copies the open database into the file at path through SQLite's online backup (never a
    // file copy: another descriptor of a live database file would drop this process's locks
    // on it). Throws LimsError.
    void backupTo(const QString& path);
    // Bounds on one query's answer: past either, the query fails with a clear error instead of
    // growing without end. Zero or less: no bound.
    void setAnswerLimits(qint64 maxRows, qint64 maxBytes);

    // Runs one statement and answers its rows (columns as SQLite names them). Columns whose
    // declared type is a date, or named in dateColumns, are answered as QDateTime.
    ResultSet query(const QString& sql, const QVariantList& params = {},
                    const QSet<QString>& dateColumns = {});
    // Runs one statement that returns no rows; answers the number of changed rows.
    int exec(const QString& sql, const QVariantList& params = {});
    // The first column of the first row, or null.
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    // Runs a script of statements without parameters (schema creation).
    void script(const QString& sql);
    qint64 lastInsertId() const;

    sqlite3* handle() const { return m_db; }
    // Statements are cached per partition: texts prepared under different authorization rules
    // never share a prepared statement.
    void usePartition(int partition) { m_partition = partition ? 1 : 0; }
    // The LimsError for SQLite's result code rc on this connection.
    LimsError failure(int rc) const;
    // Whether the last failure was another program's lock on the file.
    bool lastFailureWasLock() const { return m_lockFailure; }
    void clearLockFailure() { m_lockFailure = false; }

private:
    sqlite3_stmt* prepare(const QString& sql);
    void bind(sqlite3_stmt* stmt, const QVariantList& params);
    static int busyWait(void* self, int attempt);

    sqlite3* m_db = nullptr;
    QString m_path;
    QHash<QString, sqlite3_stmt*> m_caches[2];
    int m_partition = 0;
    mutable bool m_lockFailure = false;
    qint64 m_maxRows = 0;
    qint64 m_maxBytes = 0;
    int m_busyTimeoutMs = 0;
    std::shared_ptr<WriterQueue> m_writers;
    QElapsedTimer m_busySince;
};

// Holds a transaction open until commit(); rolls back when left without.
// An immediate transaction first takes the connection's turn in its writer queue (waiting at
// most the busy time-out) and gives it back when the transaction ends.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb& db, bool immediate);
    ~SqliteTransaction();
    void commit();

private:
    void giveTurn();

    SqliteDb& m_db;
    bool m_open = false;
    WriterQueue* m_turn = nullptr;
};
