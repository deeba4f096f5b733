/*
 * Wraps one SQLite connection and turns its calls and result codes into values and LimsError. A
 * statement goes through prepare (reused from the current partition's cache or compiled, one
 * statement only), then bind (QVariant to SQLite type), then stepping; query converts each cell
 * with columnValue and checks the row and byte bounds after every row. failure maps a result code
 * to a LimsError and records whether it was a lock. SqliteTransaction keeps a fixed order: take
 * the writer-queue turn (immediate only), BEGIN, then COMMIT or a rollback in the destructor, and
 * only then give the turn back.
 */
#include "lims/SqliteDb.h"

#include "db/LimsConnector.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QThread>
#include <sqlite3.h>

namespace {

// A null handle is what sqlite3_open_v2 leaves when it cannot even allocate one, so there is no
// connection to ask for a message.
QString errmsg(sqlite3* db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
}

// The declared type must match whole, ignoring case: "date" is a date, "DATETIME2" is not; an
// expression column has no declared type and arrives here as null.
bool isDateType(const char* declType) {
    if (!declType)
        return false;
    const QByteArray t = QByteArray(declType).toUpper();
    return t == "DATETIME" || t == "DATE" || t == "TIMESTAMP";
}

// Goes by each cell's storage class, not its column's declared type, so one column can answer
// integers and text side by side; a blob falls into the text branch. Text becomes a QDateTime only
// when asked and only when it parses as ISO; otherwise the text itself is answered.
QVariant columnValue(sqlite3_stmt* stmt, int i, bool asDate) {
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    default: {
        const QString text =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                              sqlite3_column_bytes(stmt, i));
        if (asDate) {
            const QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
            if (dt.isValid())
                return QVariant(dt);
        }
        return QVariant(text);
    }
    }
}

} // namespace

SqliteDb::~SqliteDb() {
    close();
}

void SqliteDb::open(const QString& path, bool create) {
    // Closing first finalizes the statements cached for any earlier file, so reopening never
    // reuses a statement prepared on another handle.
    close();
    m_path = path;
    // NOMUTEX leaves the connection unserialized by SQLite, so one SqliteDb must be used by one
    // thread at a time; URI lets the path be a "file:" URI.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString detail = errmsg(db);
        // sqlite3_open_v2 usually hands back a handle even when it fails, and that handle must
        // still be closed; the message is read before it goes.
        sqlite3_close(db);
        throw LimsError{LimsErrors::kProviderFailure,
                        QStringLiteral("The embedded LIMS database '%1' cannot be opened (%2).")
                            .arg(path, detail)};
    }
    m_db = db;
    sqlite3_extended_result_codes(m_db, 0);
}

void SqliteDb::close() {
    // Every cached statement in both partitions is finalized before the handle is closed, since
    // SQLite will not fully close a connection with live statements.
    for (QHash<QString, sqlite3_stmt*>& cache : m_caches) {
        for (sqlite3_stmt* stmt : std::as_const(cache))
            sqlite3_finalize(stmt);
        cache.clear();
    }
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

bool SqliteDb::isReadOnly() const {
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

// The value is kept even while closed, but the handler is set only on an open handle; zero or less
// removes it, so a locked file fails at once with SQLITE_BUSY.
void SqliteDb::setBusyTimeout(int milliseconds) {
    m_busyTimeoutMs = milliseconds;
    if (m_db)
        sqlite3_busy_handler(m_db, milliseconds > 0 ? busyWait : nullptr, this);
}

// SQLite numbers the attempts of each wait from zero, so the timer restarts with every new wait;
// returning 0 makes the statement fail with SQLITE_BUSY. The sleeps run 50, 100, 200, 400, 800 us,
// then 1600 us for every later attempt.
int SqliteDb::busyWait(void* self, int attempt) {
    auto* db = static_cast<SqliteDb*>(self);
    if (attempt == 0)
        db->m_busySince.start();
    if (db->m_busySince.elapsed() >= db->m_busyTimeoutMs)
        return 0;
    // 50 us, doubling to 2 ms: a writer usually holds the lock for well under a millisecond.
    const unsigned long step = 50UL << qMin(attempt, 5);
    QThread::usleep(qMin(step, 2000UL));
    return 1;
}

void SqliteDb::backupTo(const QString& path) {
    if (!m_db)
        throw LimsError{LimsErrors::kProviderFailure,
                        QStringLiteral("The embedded LIMS database is not open.")};
    sqlite3* target = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &target,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(target, "main", m_db, "main");
        if (!backup) {
            rc = sqlite3_errcode(target);
        } else {
            // One step copies everything under one read transaction of the source: a
            // consistent snapshot while other connections go on writing.
            rc = sqlite3_backup_step(backup, -1);
            const int finished = sqlite3_backup_finish(backup);
            // A step that copied everything answers SQLITE_DONE, and then finish's code decides;
            // any other step code is the failure and is kept.
            rc = rc == SQLITE_DONE ? finished : rc;
        }
    }
    // The target's message is taken before it is closed; if it has none, sqlite3_errstr(rc) gives
    // the code's generic text. Closing a null target does nothing.
    const QString detail = target ? QString::fromUtf8(sqlite3_errmsg(target)) : QString();
    sqlite3_close(target);
    if (rc != SQLITE_OK)
        throw LimsError{
            LimsErrors::kProviderFailure,
            QStringLiteral("The embedded LIMS database '%1' could not be copied to "
                           "'%2' (%3).")
                .arg(m_path, path,
                     detail.isEmpty() ? QString::fromUtf8(sqlite3_errstr(rc)) : detail)};
}

void SqliteDb::setAnswerLimits(qint64 maxRows, qint64 maxBytes) {
    m_maxRows = maxRows;
    m_maxBytes = maxBytes;
}

qint64 SqliteDb::lastInsertId() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

// Only the primary code (low byte) is compared, so extended codes map too. Each call overwrites
// m_lockFailure, which is mutable so this const method can record it for lastFailureWasLock.
LimsError SqliteDb::failure(int rc) const {
    const QString detail = errmsg(m_db);
    m_lockFailure = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return LimsError{kQueryTimeoutError,
                         QStringLiteral("Query timeout expired: the embedded LIMS database '%1' is "
                                        "locked by another program.")
                             .arg(m_path)};
    case SQLITE_INTERRUPT:
        // Only the statement time-out interrupts a statement.
        return LimsError{kQueryTimeoutError,
                         QStringLiteral("Query timeout expired: the statement ran longer than "
                                        "the statement time-out and was stopped.")};
    case SQLITE_NOMEM:
        // Not a time-out: the statement runner must not send it again.
        return LimsError{LimsErrors::kAnswerTooLarge,
                         QStringLiteral("There is insufficient memory to run this query; it was "
                                        "stopped. Narrow it down.")};
    case SQLITE_FULL:
        return LimsError{LimsErrors::kAnswerTooLarge,
                         QStringLiteral("There is insufficient disk space to run this query; it "
                                        "was stopped. Narrow it down.")};
    case SQLITE_READONLY:
        return LimsError{LimsErrors::kProviderFailure,
                         QStringLiteral("The embedded LIMS database '%1' is read-only; the change "
                                        "was not saved.")
                             .arg(m_path)};
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return LimsError{LimsErrors::kProviderFailure,
                         QStringLiteral("The embedded LIMS database file '%1' is damaged or is not "
                                        "a database (%2). Restore it from a backup or recreate it "
                                        "with \"orvane-admin lims seed --force\".")
                             .arg(m_path, detail)};
    case SQLITE_CANTOPEN:
        return LimsError{LimsErrors::kProviderFailure,
                         QStringLiteral("The embedded LIMS database '%1' cannot be opened (%2).")
                             .arg(m_path, detail)};
    // SQLITE_ERROR carries its reason only in the message, so known texts are recognised: "no such
    // column: qty" becomes kInvalidColumn "Invalid column name 'qty'.". Any other text falls
    // through to the generic failure below, with SQLite's message.
    case SQLITE_ERROR: {
        static const QRegularExpression column(QStringLiteral("^no such column: (.*)$"));
        static const QRegularExpression table(QStringLiteral("^no such table: (.*)$"));
        static const QRegularExpression syntax(QStringLiteral("^near \"(.*)\": syntax error$"));
        static const QRegularExpression function(QStringLiteral("^no such function: (.*)$"));
        QRegularExpressionMatch m;
        if ((m = column.match(detail)).hasMatch())
            return LimsError{LimsErrors::kInvalidColumn,
                             QStringLiteral("Invalid column name '%1'.").arg(m.captured(1))};
        if ((m = table.match(detail)).hasMatch())
            return LimsError{LimsErrors::kInvalidObject,
                             QStringLiteral("Invalid object name '%1'.").arg(m.captured(1))};
        if ((m = syntax.match(detail)).hasMatch())
            return LimsError{LimsErrors::kSyntax,
                             QStringLiteral("Incorrect syntax near '%1'.").arg(m.captured(1))};
        if ((m = function.match(detail)).hasMatch())
            return LimsError{195, QStringLiteral("'%1' is not a recognized built-in function name.")
                                      .arg(m.captured(1))};
        if (detail == QLatin1String("incomplete input"))
            return LimsError{LimsErrors::kSyntax,
                             QStringLiteral("Incorrect syntax near the end of the statement.")};
        break;
    }
    default:
        break;
    }
    return LimsError{
        LimsErrors::kProviderFailure,
        QStringLiteral("The embedded LIMS database '%1' failed: %2").arg(m_path, detail)};
}

// The cache key is the exact SQL text within the current partition. A cached statement is reset
// and its bindings cleared, so no earlier step state or value reaches the new run.
sqlite3_stmt* SqliteDb::prepare(const QString& sql) {
    if (!m_db)
        throw LimsError{LimsErrors::kProviderFailure,
                        QStringLiteral("The embedded LIMS database is not open.")};
    QHash<QString, sqlite3_stmt*>& cache = m_caches[m_partition];
    if (sqlite3_stmt* cached = cache.value(sql)) {
        sqlite3_reset(cached);
        sqlite3_clear_bindings(cached);
        return cached;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw failure(rc);
    }
    // Text holding only whitespace or comments compiles to SQLITE_OK with no statement.
    if (!stmt)
        throw LimsError{LimsErrors::kSyntax, QStringLiteral("The statement is empty.")};
    // tail points past the first statement including its semicolon, so "SELECT 1; " passes and
    // "SELECT 1; SELECT 2" is refused.
    if (tail && QByteArray(tail).trimmed().size() > 0) {
        sqlite3_finalize(stmt);
        throw LimsError{LimsErrors::kSyntax,
                        QStringLiteral("Only one statement can run at a time.")};
    }
    // Past 200 entries the whole partition is finalized at once rather than one entry evicted; the
    // statement just compiled is inserted after the purge and survives it.
    if (cache.size() > 200) {
        for (sqlite3_stmt* old : std::as_const(cache))
            sqlite3_finalize(old);
        cache.clear();
    }
    cache.insert(sql, stmt);
    return stmt;
}

// The number of values must equal the statement's parameter count exactly; SQLite numbers
// parameters from 1. A null QVariant binds NULL whatever its type.
void SqliteDb::bind(sqlite3_stmt* stmt, const QVariantList& params) {
    const int count = sqlite3_bind_parameter_count(stmt);
    if (count != params.size())
        throw LimsError{LimsErrors::kProviderFailure,
                        QStringLiteral("Internal error: %1 values for %2 parameters.")
                            .arg(params.size())
                            .arg(count)};
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
                rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
                break;
            // Bound as text without a zone or milliseconds, the same form SQLite's datetime()
            // writes, so stored and compared values agree.
            case QMetaType::QDateTime: {
                const QByteArray text =
                    v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
                rc = sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
            // Any other type binds as its toString text; SQLITE_TRANSIENT makes SQLite copy it,
            // since the QByteArray is gone after this block.
            default: {
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text(stmt, i + 1, text.constData(), int(text.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            throw failure(rc);
    }
}

ResultSet SqliteDb::query(const QString& sql, const QVariantList& params,
                          const QSet<QString>& dateColumns) {
    sqlite3_stmt* stmt = prepare(sql);
    bind(stmt, params);
    const int columnCount = sqlite3_column_count(stmt);
    QStringList columns;
    QVector<bool> asDate;
    // Whether a column becomes a date is decided once per statement. dateColumns is looked up by
    // the upper-cased column name, so its entries must be upper case.
    for (int i = 0; i < columnCount; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(stmt, i));
        columns.append(name);
        asDate.append(isDateType(sqlite3_column_decltype(stmt, i)) ||
                      dateColumns.contains(name.toUpper()));
    }
    QVector<ResultSet::Row> rows;
    qint64 bytes = 0;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            const LimsError error = failure(rc);
            // Each early exit resets the statement, so the cached statement does not keep its read
            // transaction open.
            sqlite3_reset(stmt);
            throw error;
        }
        // Checked before the row is built: with m_maxRows 100, the 101st row throws.
        if (m_maxRows > 0 && rows.size() >= m_maxRows) {
            sqlite3_reset(stmt);
            throw LimsError{LimsErrors::kAnswerTooLarge,
                            QStringLiteral("The answer is too large: the statement returns more "
                                           "than %1 rows. Narrow it down with a where clause.")
                                .arg(m_maxRows)};
        }
        ResultSet::Row row;
        row.reserve(columnCount);
        // What the answer holds in memory: every cell, an empty or null one too, and each row's
        // own block, so that no shape of answer passes the bound (text is kept as UTF-16).
        bytes += qint64(sizeof(ResultSet::Row)) + 16;
        for (int i = 0; i < columnCount; ++i) {
            const int type = sqlite3_column_type(stmt, i);
            bytes += qint64(sizeof(QVariant));
            if (type == SQLITE_TEXT)
                bytes += 2 * qint64(sqlite3_column_bytes(stmt, i)) + 16;
            else if (type == SQLITE_BLOB)
                bytes += qint64(sqlite3_column_bytes(stmt, i)) + 16;
            row.append(columnValue(stmt, i, asDate.at(i)));
        }
        if (m_maxBytes > 0 && bytes > m_maxBytes) {
            sqlite3_reset(stmt);
            throw LimsError{LimsErrors::kAnswerTooLarge,
                            QStringLiteral("The answer is too large: the statement returns more "
                                           "than %1 bytes. Narrow it down with a where clause.")
                                .arg(m_maxBytes)};
        }
        rows.append(std::move(row));
    }
    // Reset after the last row too, so the statement kept in the cache holds no lock.
    sqlite3_reset(stmt);
    return ResultSet(columns, rows);
}

int SqliteDb::exec(const QString& sql, const QVariantList& params) {
    sqlite3_stmt* stmt = prepare(sql);
    bind(stmt, params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        const LimsError error = failure(rc);
        sqlite3_reset(stmt);
        throw error;
    }
    sqlite3_reset(stmt);
    return sqlite3_changes(m_db);
}

// The whole answer is read and its row and byte bounds apply; no row answers a null QVariant.
QVariant SqliteDb::scalar(const QString& sql, const QVariantList& params) {
    ResultSet rs = query(sql, params);
    return rs.atEnd() ? QVariant() : rs.value(0);
}

// sqlite3_exec runs the statements in turn and stops at the first failure; the ones before it stay
// applied unless a transaction is open. It bypasses the statement cache, and failure reads the
// message from the connection, so SQLite's own copy is only freed.
void SqliteDb::script(const QString& sql) {
    if (!m_db)
        throw LimsError{LimsErrors::kProviderFailure,
                        QStringLiteral("The embedded LIMS database is not open.")};
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        throw failure(rc);
}

// Only an immediate transaction queues for a turn, waiting until now plus the busy time-out (a
// negative time-out waits not at all). Not getting the turn is reported as SQLITE_BUSY, so it
// reads as a lock time-out and sets lastFailureWasLock.
SqliteTransaction::SqliteTransaction(SqliteDb& db, bool immediate) : m_db(db) {
    if (immediate && m_db.writerQueue()) {
        const auto deadline =
            WriterQueue::Clock::now() + std::chrono::milliseconds(qMax(0, m_db.busyTimeout()));
        if (!m_db.writerQueue()->take(deadline))
            throw m_db.failure(SQLITE_BUSY);
        m_turn = m_db.writerQueue();
    }
    try {
        m_db.exec(immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    } catch (...) {
        giveTurn();
        throw;
    }
    m_open = true;
}

// Uses sqlite3_exec directly and ignores its result, so the destructor never throws; a closed
// connection is skipped.
SqliteTransaction::~SqliteTransaction() {
    if (m_open && m_db.isOpen())
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    giveTurn();
}

// If COMMIT throws, m_open stays true, so the destructor rolls back and gives the turn back then.
void SqliteTransaction::commit() {
    m_db.exec(QStringLiteral("COMMIT"));
    m_open = false;
    giveTurn();
}

// Clearing m_turn makes a second call, from the destructor after commit, give nothing.
void SqliteTransaction::giveTurn() {
    if (m_turn)
        m_turn->give();
    m_turn = nullptr;
}
