#include "lims/EmbeddedLims.h"

#include "db/GroupShare.h"
#include "db/LogText.h"
#include "lims/LimsProcedures.h"
#include "lims/RackSummary.h"
#include "lims/TsqlParser.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

const char* const kSchema = R"SQL(
CREATE TABLE employees(
    emp_num INTEGER PRIMARY KEY, lab_code TEXT NOT NULL COLLATE NOCASE,
    first_name TEXT, last_name TEXT, job_desc TEXT, func_group TEXT COLLATE NOCASE,
    supervisor_id INTEGER, dismissed TEXT NOT NULL DEFAULT 'N' COLLATE NOCASE,
    is_admin INTEGER NOT NULL DEFAULT 0, password_salt TEXT, password_hash TEXT);
CREATE VIEW view_employees AS SELECT
    emp_num AS EMP_NUM, lab_code AS LAB_CODE, first_name AS FIRST_NAME, last_name AS LAST_NAME,
    first_name || ' ' || last_name AS FULL_NAME, job_desc AS JOB_DESC, func_group AS FUNC_GROUP,
    supervisor_id AS SUPERVISOR_ID, dismissed AS DISMISSED, is_admin AS ISADMIN
    FROM employees;
CREATE TABLE racks(
    rack_id INTEGER PRIMARY KEY, rack_desc TEXT NOT NULL UNIQUE COLLATE NOCASE,
    lab_code TEXT NOT NULL COLLATE NOCASE, curr_user INTEGER, curr_station TEXT,
    acquired_at DATETIME);
CREATE TABLE samples(
    lab_id INTEGER PRIMARY KEY, lab_number TEXT NOT NULL COLLATE NOCASE,
    lab_code TEXT NOT NULL COLLATE NOCASE, component_code TEXT, sample_type TEXT,
    received_datetime DATETIME, do_picture INTEGER NOT NULL DEFAULT 0,
    rack_id INTEGER, position INTEGER, UNIQUE(lab_code, lab_number));
CREATE INDEX samples_rack ON samples(rack_id, position);
CREATE TABLE test_groups(
    test_group TEXT PRIMARY KEY COLLATE NOCASE, description TEXT,
    weighed INTEGER NOT NULL DEFAULT 0);
CREATE TABLE lab_tracking(
    tracking_id INTEGER PRIMARY KEY, lab_id INTEGER NOT NULL, lab_code TEXT COLLATE NOCASE,
    test_group TEXT NOT NULL COLLATE NOCASE, run_no INTEGER NOT NULL DEFAULT 1,
    status TEXT NOT NULL COLLATE NOCASE, priority TEXT NOT NULL DEFAULT 'NORMAL' COLLATE NOCASE,
    desired_weight TEXT, weight TEXT, class TEXT, comments TEXT, test_action TEXT,
    emp_num INTEGER, date_added DATETIME, date_completed DATETIME);
CREATE INDEX lab_tracking_sample ON lab_tracking(lab_id, test_group, run_no);
CREATE INDEX lab_tracking_status ON lab_tracking(status, test_group);
CREATE TABLE testgroup_pc(
    result_id INTEGER PRIMARY KEY, lab_id INTEGER NOT NULL, run_no INTEGER NOT NULL,
    instrument_id TEXT, file_name TEXT, method TEXT, sample_volume REAL, factor_volume REAL,
    pc2 REAL, pc5 REAL, pc15 REAL, pc25 REAL, pc50 REAL, pc100 REAL, pc200 REAL,
    iso_2 INTEGER, iso_5 INTEGER, iso_15 INTEGER, emp_num INTEGER, date_completed DATETIME);
CREATE TABLE pc_history(
    history_id INTEGER PRIMARY KEY, lab_code TEXT COLLATE NOCASE, component_code TEXT,
    lab_id INTEGER, status TEXT NOT NULL, iso_2 INTEGER, iso_5 INTEGER, iso_15 INTEGER,
    recorded DATETIME);
CREATE INDEX pc_history_component ON pc_history(component_code, recorded);
CREATE TABLE testgroup_screen(
    lab_id INTEGER NOT NULL, run_no INTEGER NOT NULL, white_metal TEXT, babbitt TEXT,
    precipitate TEXT, silt TEXT, debris TEXT, dirt TEXT, appearance TEXT, odor TEXT,
    h2o_emul TEXT, h2o_free TEXT, status_visual INTEGER NOT NULL DEFAULT 0,
    status_spat INTEGER NOT NULL DEFAULT 0, status_image INTEGER NOT NULL DEFAULT 0,
    emp_num INTEGER, date_completed DATETIME, PRIMARY KEY(lab_id, run_no));
CREATE TABLE testgroup_kf(lab_id INTEGER NOT NULL, run_no INTEGER NOT NULL, weight TEXT,
    result REAL, date_completed DATETIME, PRIMARY KEY(lab_id, run_no));
CREATE TABLE testgroup_tanman(lab_id INTEGER NOT NULL, run_no INTEGER NOT NULL, weight TEXT,
    result REAL, date_completed DATETIME, PRIMARY KEY(lab_id, run_no));
CREATE TABLE testgroup_tanauto(lab_id INTEGER NOT NULL, run_no INTEGER NOT NULL, weight TEXT,
    result REAL, date_completed DATETIME, PRIMARY KEY(lab_id, run_no));
CREATE TABLE testgroup_tbn(lab_id INTEGER NOT NULL, run_no INTEGER NOT NULL, weight TEXT,
    result REAL, date_completed DATETIME, PRIMARY KEY(lab_id, run_no));
CREATE TABLE testgroup_specgravity(lab_id INTEGER NOT NULL, run_no INTEGER NOT NULL,
    weight TEXT, result REAL, date_completed DATETIME, PRIMARY KEY(lab_id, run_no));
CREATE TABLE batches(
    batch_id INTEGER PRIMARY KEY, batch_name TEXT, instrument_id TEXT COLLATE NOCASE,
    test_group TEXT COLLATE NOCASE, lab_code TEXT COLLATE NOCASE,
    is_bath INTEGER NOT NULL DEFAULT 0, date_created DATETIME, date_updated DATETIME,
    date_completed DATETIME, file_name TEXT, completed_by TEXT);
CREATE TABLE batch_details(
    detail_id INTEGER PRIMARY KEY, batch_id INTEGER NOT NULL, position INTEGER NOT NULL,
    sample_id TEXT COLLATE NOCASE, sample_type TEXT, run_no INTEGER, weight TEXT, extra TEXT,
    priority TEXT, status TEXT, emp_num INTEGER, added_at DATETIME,
    UNIQUE(batch_id, position));
CREATE TABLE documents(
    DOC_ID TEXT PRIMARY KEY, DOC_TYPE TEXT, TITLE TEXT, Test_Group TEXT);
CREATE TABLE lab_software(
    SOFTWARE_ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL COLLATE NOCASE, DESCRIPTION TEXT);
CREATE TABLE lab_software_settings(
    SOFTWARE_ID INTEGER NOT NULL, SETTING TEXT NOT NULL COLLATE NOCASE, VALUE TEXT,
    DESCRIPTION TEXT, TYPE TEXT COLLATE NOCASE, PRIMARY KEY(SOFTWARE_ID, SETTING));
CREATE TABLE journal(
    journal_id INTEGER PRIMARY KEY, at DATETIME NOT NULL, statement TEXT NOT NULL, error TEXT);
)SQL";

// charindex(needle, haystack [, start]): 1-based place of needle, 0 when absent; letter case is
// ignored as in the LIMS's collation.
void charindexFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const QString needle =
        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
    const QString haystack =
        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])));
    qsizetype from = 0;
    if (argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL)
        from = qMax<qsizetype>(0, sqlite3_value_int64(argv[2]) - 1);
    sqlite3_result_int64(context, haystack.indexOf(needle, from, Qt::CaseInsensitive) + 1);
}

// isNumeric(value): 1 when the value reads as a number, else 0 (null included).
void isNumericFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    static const QRegularExpression number(
        QStringLiteral("^\\s*[-+]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][-+]?\\d+)?\\s*$"));
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        sqlite3_result_int(context, 1);
        return;
    case SQLITE_TEXT: {
        const QString text =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
        sqlite3_result_int(context, number.match(text).hasMatch() ? 1 : 0);
        return;
    }
    default:
        sqlite3_result_int(context, 0);
    }
}

// Translated selects may read the bench's views and tables, never the password hashes or the
// journal, may call only the functions the translator emits (a bracketed name reaches SQLite as
// any function, randomblob and the like included), and may change nothing but the rows of the
// tables an update names.
int authorizer(QString* deniedFunction, int action, const char* a, const char* b) {
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION: {
        const QString name = QString::fromUtf8(b).toLower();
        if (tsql::translatedFunctions().contains(name))
            return SQLITE_OK;
        *deniedFunction = QString::fromUtf8(b);
        return SQLITE_DENY;
    }
    case SQLITE_READ: {
        const QByteArray table = QByteArray(a).toLower();
        const QByteArray column = QByteArray(b).toLower();
        if (table == "journal" || table.startsWith("sqlite_"))
            return SQLITE_DENY;
        if (table == "employees" && (column == "password_hash" || column == "password_salt"))
            return SQLITE_IGNORE;
        return SQLITE_OK;
    }
    case SQLITE_UPDATE: {
        const QByteArray table = QByteArray(a).toLower();
        return (table == "lab_tracking" || table.startsWith("testgroup_")) ? SQLITE_OK
                                                                           : SQLITE_DENY;
    }
    default:
        return SQLITE_DENY;
    }
}

// Installed once per connection: changing the authorizer discards every prepared statement.
// Only the translated statements are checked; the summary's triggers that they may fire keep
// the store's own bookkeeping.
int connectionAuthorizer(void* restriction, int action, const char* a, const char* b, const char*,
                         const char* trigger) {
    auto* r = static_cast<EmbeddedLims::Restriction*>(restriction);
    if (!r->active)
        return SQLITE_OK;
    if (trigger && QByteArray(trigger).startsWith(kRackSummaryTriggerPrefix))
        return SQLITE_OK;
    return authorizer(&r->deniedFunction, action, a, b);
}

// Stops a statement that runs past its deadline; SQLite then fails it with SQLITE_INTERRUPT,
// which is answered as the time-out error.
int pastDeadline(void* deadline) {
    return static_cast<QDeadlineTimer*>(deadline)->hasExpired() ? 1 : 0;
}

LimsError asError(const std::exception& e) {
    return LimsError{
        LimsErrors::kProviderFailure,
        QStringLiteral("The embedded LIMS failed: %1").arg(QString::fromUtf8(e.what()))};
}

} // namespace

QString limsTimestamp(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString limsPasswordHash(const QString& salt, const QString& password) {
    return QString::fromLatin1(
        QCryptographicHash::hash(salt.toUtf8() + password.toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

QString limsNewSalt() {
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return QString::fromLatin1(bytes.toHex());
}

void createLimsSchema(SqliteDb& db) {
    db.script(QString::fromLatin1(kSchema));
    createRackSummary(db);
    db.script(QStringLiteral("PRAGMA user_version = %1").arg(EmbeddedLims::kSchemaVersion));
}

void registerLimsFunctions(SqliteDb& db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db.handle(), "charindex", 2, flags, nullptr, charindexFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db.handle(), "charindex", 3, flags, nullptr, charindexFunction, nullptr,
                            nullptr);
    sqlite3_create_function(db.handle(), "isnumeric", 1, flags, nullptr, isNumericFunction, nullptr,
                            nullptr);
}

EmbeddedLims::EmbeddedLims(QString path) : EmbeddedLims(std::move(path), Options()) {}

EmbeddedLims::EmbeddedLims(QString path, Options options)
    : m_path(std::move(path)), m_options(options) {
    m_db.setAnswerLimits(m_options.maxAnswerRows, m_options.maxAnswerBytes);
}

EmbeddedLims::~EmbeddedLims() {
    closeConnection();
}

SqliteDb& EmbeddedLims::db() {
    if (!m_db.isOpen() && m_lostFile.isEmpty())
        open();
    return m_db;
}

namespace {

constexpr const char* kInsertJournal = "INSERT INTO journal(at, statement, error) VALUES(?, ?, ?)";
// SQLite's heap: past the soft limit it frees cached pages, past the hard one an allocation fails
// and the statement stops with its own error.
constexpr sqlite3_int64 kSoftHeapLimit = 256 * 1024 * 1024;
constexpr sqlite3_int64 kHardHeapLimit = 1024 * 1024 * 1024;
// Entries held in memory before a read tries (without waiting) to write them.
constexpr int kJournalBatch = 64;
// How long closing waits for the write lock to write the entries held in memory.
constexpr int kCloseWaitMs = 5000;

} // namespace

void EmbeddedLims::checkFileStillOurs() {
    if (!m_lostFile.isEmpty())
        throw LimsError{LimsErrors::kProviderFailure, m_lostFile};
    if (!m_db.isOpen() || m_fileName.isEmpty())
        return;
    // SQLite compares the file it holds open with the one the name now leads to; stat() reads
    // the name without opening the file.
    int moved = 0;
    sqlite3_file_control(m_db.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    struct stat info {};
    QString what;
    if (::stat(m_fileName.constData(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return; // cannot tell; SQLite reports what it cannot read
        what = QStringLiteral("was deleted");
    } else if (moved || quint64(info.st_dev) != m_fileDevice ||
               quint64(info.st_ino) != m_fileInode) {
        what = QStringLiteral("was replaced by another file");
    } else if (qint64(info.st_size) < m_largestFileSize) {
        // The file never shrinks while the database is used (the store never frees pages to the
        // file system; a checkpoint only writes pages and sets the size to the whole database),
        // except after a VACUUM. Comparing the size with the page count in the header would be
        // wrong in WAL mode: newer pages live in the -wal file until a checkpoint, and a
        // checkpoint writes the header before it extends the file. So SQLite is asked whether
        // every page of the database can still be read.
        switch (holdsEveryPage()) {
        case Whole::No:
            what = QStringLiteral("was cut short");
            break;
        case Whole::Yes:
            m_largestFileSize = qint64(info.st_size);
            break;
        case Whole::Unknown:
            break;
        }
    } else {
        m_largestFileSize = qint64(info.st_size);
    }
    if (what.isEmpty())
        return;
    m_lostFile = QStringLiteral("The embedded LIMS database '%1' %2 while the bench was using it; "
                                "nothing more is written to it. Restore the file from a backup "
                                "and start the bench again.")
                     .arg(m_path, what);
    throw LimsError{LimsErrors::kProviderFailure, m_lostFile};
}

EmbeddedLims::Whole EmbeddedLims::holdsEveryPage() {
    // Pages this connection keeps in memory would hide a loss: they are read afresh (from the
    // -wal file or the database file) by the check.
    sqlite3_db_release_memory(m_db.handle());
    m_db.clearLockFailure();
    try {
        ResultSet rs = m_db.query(QStringLiteral("PRAGMA quick_check(1)"));
        return rs.rowCount() == 1 && rs.value(0).toString() == QLatin1String("ok") ? Whole::Yes
                                                                                   : Whole::No;
    } catch (const LimsError&) {
        return m_db.lastFailureWasLock() ? Whole::Unknown : Whole::No;
    }
}

void EmbeddedLims::closeConnection() {
    if (!m_db.isOpen())
        return;
    if (m_lostFile.isEmpty()) {
        flushJournal(kCloseWaitMs);
    } else {
        // The name may belong to another database by now: closing must not checkpoint into
        // the lost file nor delete the -wal file that goes by that name.
        sqlite3_db_config(m_db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        m_pendingJournal.clear();
    }
    m_db.close();
    m_fileName.clear();
}

void EmbeddedLims::ensureOpen() {
    if (m_db.isOpen())
        checkFileStillOurs();
    else
        open();
}

void EmbeddedLims::open() {
    if (!m_lostFile.isEmpty())
        throw LimsError{LimsErrors::kProviderFailure, m_lostFile};
    const bool uri = m_path.startsWith(QLatin1String("file:"));
    const bool isNew = !uri && (!QFileInfo::exists(m_path) || QFileInfo(m_path).size() == 0);
    // The bench never makes a laboratory of its own: a missing or empty file is reported.
    if (isNew && !m_options.createWhenMissing)
        throw LimsError{LimsErrors::kProviderFailure,
                        QStringLiteral("The embedded LIMS database '%1' cannot be opened: the file "
                                       "is missing or empty. Create the demo laboratory with "
                                       "\"orvane-admin lims seed\".")
                            .arg(m_path)};
    try {
        m_db.open(m_path, m_options.createWhenMissing);
        m_db.setWriterQueue(m_options.writerQueue);
        // A laboratory is shared by the bench's users through the folder's group, and with
        // nobody else: it holds the password hashes. A file made before this rule is mended here.
        if (!uri && !m_db.isReadOnly())
            for (const char* suffix : {"", "-wal", "-shm"})
                shareWithGroupOnly(m_path + QLatin1String(suffix));
        m_db.setBusyTimeout(20000);
        registerLimsFunctions(m_db);
        // A statement's temporary tables and sorts go to a file behind the connection's bounded
        // cache: held in memory, one distinct over a join took gigabytes within its time-out.
        // The heap limits bound all connections of the process together.
        static std::once_flag heapLimits;
        std::call_once(heapLimits, [] {
            sqlite3_soft_heap_limit64(kSoftHeapLimit);
            sqlite3_hard_heap_limit64(kHardHeapLimit);
        });
        m_db.script(QStringLiteral("PRAGMA temp_store = FILE; PRAGMA cache_size = -8192"));
        const int version = m_db.scalar(QStringLiteral("PRAGMA user_version")).toInt();
        if (version > kSchemaVersion)
            throw LimsError{LimsErrors::kProviderFailure,
                            QStringLiteral("The embedded LIMS database '%1' was made by a newer "
                                           "version of the program.")
                                .arg(m_path)};
        if (!m_db.isReadOnly()) {
            // Write-ahead logging keeps the per-statement journal write cheap. FULL syncs the log
            // at every commit: a change answered as stored survives a power cut (NORMAL may
            // roll the last commits back, and the bench forgets a count once it is answered).
            m_db.script(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"));
        }
        if (version == 0) {
            if (!m_options.createWhenMissing)
                throw LimsError{LimsErrors::kProviderFailure,
                                QStringLiteral("The embedded LIMS database '%1' holds no "
                                               "laboratory. Create the demo laboratory with "
                                               "\"orvane-admin lims seed --force\".")
                                    .arg(m_path)};
            SqliteTransaction tx(m_db, true);
            createLimsSchema(m_db);
            tx.commit();
        } else if (version < kSchemaVersion && !m_db.isReadOnly()) {
            // An older file gets the lookup indexes, the rack summary and its current triggers,
            // once: connections opening it together find it done when the lock is theirs.
            SqliteTransaction tx(m_db, true);
            if (m_db.scalar(QStringLiteral("PRAGMA user_version")).toInt() < kSchemaVersion) {
                createRackSummary(m_db);
                m_db.script(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
            }
            tx.commit();
        }
        // The file as opened, to notice when it is deleted, replaced or cut short later on.
        const char* name = sqlite3_db_filename(m_db.handle(), "main");
        m_fileName = name ? QByteArray(name) : QByteArray();
        struct stat info {};
        if (!m_fileName.isEmpty() && ::stat(m_fileName.constData(), &info) == 0) {
            m_fileDevice = quint64(info.st_dev);
            m_fileInode = quint64(info.st_ino);
            m_largestFileSize = qint64(info.st_size);
        } else {
            m_fileName.clear();
        }
        m_hasRackSummary = ::hasRackSummary(m_db);
        m_hasGroupCounts = ::hasGroupCounts(m_db);
        m_hasPriorityCounts = ::hasPriorityCounts(m_db);
        m_hasRackList = ::hasRackList(m_db);
        sqlite3_set_authorizer(m_db.handle(), connectionAuthorizer, &m_restriction);
    } catch (...) {
        m_db.close();
        m_fileName.clear();
        throw;
    }
}

EmbeddedLims::Parsed EmbeddedLims::parse(const QString& sql) const {
    Parsed parsed;
    const QList<tsql::Token> tokens = tsql::tokenize(sql);
    if (tokens.isEmpty())
        throw LimsError{LimsErrors::kSyntax, QStringLiteral("The statement is empty.")};
    parsed.call = tsql::parseCall(tokens);
    if (parsed.call)
        return parsed;
    parsed.query =
        tsql::translateQuery(tokens, m_hasGroupCounts ? limsprocs::resolveObjectFromSummaries
                                                      : limsprocs::resolveObject);
    if (!parsed.query)
        throw LimsError{LimsErrors::kSyntax,
                        QStringLiteral("Incorrect syntax near '%1'.").arg(tokens.first().text)};
    return parsed;
}

ResultSet EmbeddedLims::run(const Parsed& parsed) {
    if (parsed.call)
        return limsprocs::call(*this, *parsed.call);
    // Checked by the connection's authorizer, and kept apart from the store's own statements
    // in the statement cache (a statement is authorized when it is prepared).
    m_restriction = Restriction{true, QString()};
    m_db.usePartition(1);
    struct Reset {
        EmbeddedLims* lims;
        ~Reset() {
            lims->m_restriction.active = false;
            lims->m_db.usePartition(0);
        }
    } reset{this};
    try {
        if (parsed.query->returnsRows)
            return m_db.query(parsed.query->sql, parsed.query->params);
        m_db.exec(parsed.query->sql, parsed.query->params);
        return ResultSet();
    } catch (const LimsError&) {
        if (!m_restriction.deniedFunction.isEmpty())
            throw LimsError{195, QStringLiteral("'%1' is not a recognized built-in function name.")
                                     .arg(m_restriction.deniedFunction)};
        throw;
    }
}

EmbeddedLims::JournalEntry EmbeddedLims::journalEntry(const QString& sql,
                                                      const QString& errorText) const {
    const tsql::MaskedText masked = tsql::maskStatement(sql, limsprocs::secretArguments());
    // Written escaped: a NUL or a line break in a statement cannot cut or forge an entry.
    return JournalEntry{limsTimestamp(now()), escapedLogText(masked.text),
                        errorText.isEmpty()
                            ? QVariant()
                            : QVariant(escapedLogText(tsql::maskMessage(errorText, masked)))};
}

void EmbeddedLims::insertJournal(const QVector<JournalEntry>& entries) {
    // Every entry is kept: the traffic the journal records never trims it.
    for (const JournalEntry& e : entries)
        m_db.exec(QString::fromLatin1(kInsertJournal), {e.at, e.statement, e.error});
}

void EmbeddedLims::insertPendingJournal() {
    if (m_pendingJournal.isEmpty())
        return;
    m_db.exec(QStringLiteral("SAVEPOINT pending_journal"));
    try {
        insertJournal(m_pendingJournal);
        m_db.exec(QStringLiteral("RELEASE pending_journal"));
    } catch (const LimsError&) {
        // An entry the store cannot take (a text past its length bound) must not hold back
        // every later change: the entries held are given up.
        m_db.exec(QStringLiteral("ROLLBACK TO pending_journal"));
        m_db.exec(QStringLiteral("RELEASE pending_journal"));
        m_pendingJournal.clear();
    }
}

bool EmbeddedLims::flushJournal(int busyMs) {
    if (m_pendingJournal.isEmpty())
        return true;
    if (!m_db.isOpen() || m_db.isReadOnly() || !m_lostFile.isEmpty())
        return false;
    const int busyBefore = m_db.busyTimeout();
    m_db.setBusyTimeout(busyMs);
    bool written = false;
    try {
        SqliteTransaction tx(m_db, true);
        insertPendingJournal();
        tx.commit();
        m_pendingJournal.clear();
        written = true;
    } catch (const LimsError&) {
    }
    m_db.setBusyTimeout(busyBefore);
    return written;
}

void EmbeddedLims::changeAfterStatement(const QString& sql, const QVariantList& params) {
    m_changesAfterStatement.append({sql, params});
}

void EmbeddedLims::makeChangesAfterStatement() {
    if (m_changesAfterStatement.isEmpty() || !m_db.isOpen() || m_db.isReadOnly() ||
        !m_lostFile.isEmpty())
        return;
    const int busyBefore = m_db.busyTimeout();
    m_db.setBusyTimeout(kCloseWaitMs);
    try {
        SqliteTransaction tx(m_db, true);
        for (const auto& [sql, params] : std::as_const(m_changesAfterStatement))
            m_db.exec(sql, params);
        tx.commit();
    } catch (const LimsError&) {
    }
    m_db.setBusyTimeout(busyBefore);
}

DbError EmbeddedLims::cutOffError() const {
    return DbError{LimsErrors::kTooManyRefused,
                   QStringLiteral("This connection sent %1 statements that were refused; it "
                                  "takes no more. Connect again.")
                       .arg(m_options.maxRefusedStatements)};
}

bool EmbeddedLims::isCutOff() const {
    return m_options.maxRefusedStatements > 0 &&
           m_refusedStatements >= m_options.maxRefusedStatements;
}

bool EmbeddedLims::countRefusal() {
    return ++m_refusedStatements == m_options.maxRefusedStatements;
}

StatementOutcome EmbeddedLims::refuse(const QString& sql, const QList<DbError>& errors) {
    StatementOutcome outcome;
    if (isCutOff()) {
        outcome.errors.append(cutOffError());
        return outcome;
    }
    outcome.errors = errors;
    if (countRefusal())
        outcome.errors.append(cutOffError());
    QStringList texts;
    for (const DbError& e : std::as_const(outcome.errors))
        texts.append(QStringLiteral("Error[%1] %2").arg(e.number).arg(e.description));
    // Open, so that the entry is written when the connection closes even if nothing else ran.
    try {
        ensureOpen();
    } catch (const std::exception&) {
    } catch (const LimsError&) {
    }
    if (m_lostFile.isEmpty() && m_db.isOpen() && !m_db.isReadOnly()) {
        m_pendingJournal.append(journalEntry(sql, texts.join(QLatin1Char(' '))));
        if (m_pendingJournal.size() >= kJournalBatch)
            flushJournal(0);
    }
    return outcome;
}

StatementOutcome EmbeddedLims::execute(const QString& sql, int commandTimeoutSeconds) {
    StatementOutcome outcome;
    m_changesAfterStatement.clear();
    if (isCutOff()) {
        outcome.errors.append(cutOffError());
        return outcome;
    }
    const auto answerFailure = [&](const LimsError& e) {
        outcome.errors.append(DbError{e.number, e.message});
        if (!m_lostFile.isEmpty())
            closeConnection();
        return outcome;
    };
    try {
        ensureOpen();
    } catch (const LimsError& e) {
        return answerFailure(e);
    } catch (const std::exception& e) {
        return answerFailure(asError(e));
    }
    const int timeoutMs = qMax(1, commandTimeoutSeconds) * 1000;
    m_db.setBusyTimeout(timeoutMs);
    if (m_options.maxAnswerBytes > 0)
        sqlite3_limit(m_db.handle(), SQLITE_LIMIT_LENGTH,
                      int(qMin(m_options.maxAnswerBytes, qint64(1000000000))));
    const bool readOnly = m_db.isReadOnly();
    QString errorText;
    bool damaged = false;
    const auto fail = [&](const LimsError& e) {
        outcome.rows = ResultSet();
        outcome.errors.append(DbError{e.number, e.message});
        errorText = QStringLiteral("Error[%1] %2").arg(e.number).arg(e.message);
        damaged = damaged || e.number == LimsErrors::kProviderFailure;
    };
    m_db.clearLockFailure();
    bool journaled = false;
    try {
        const Parsed parsed = parse(sql);
        // A change that is no call is journaled as it is or not run: were a literal in it
        // hidden as a password, the journal would not show what changed.
        if (parsed.query && !parsed.query->returnsRows &&
            tsql::maskStatement(sql, limsprocs::secretArguments()).text != sql)
            throw LimsError{LimsErrors::kRefused,
                            QStringLiteral("A change that names a password outside a procedure "
                                           "call is not run.")};
        // Only a change takes the write lock, from its start (BEGIN IMMEDIATE: a read lock
        // upgraded later could fail at once when another connection has written meanwhile);
        // its journal entry is committed with the change, so a change is never kept while the
        // statement is answered as failed (the bench would send it again). A read takes no
        // write lock, so it never waits behind the bench's changes on other connections.
        const bool writes = !readOnly && (parsed.call ? limsprocs::changesData(*parsed.call)
                                                      : !parsed.query->returnsRows);
        SqliteTransaction tx(m_db, writes);
        if (writes)
            m_db.exec(QStringLiteral("SAVEPOINT statement"));
        try {
            QDeadlineTimer deadline(timeoutMs);
            sqlite3_progress_handler(m_db.handle(), 1000, pastDeadline, &deadline);
            struct Reset {
                sqlite3* db;
                ~Reset() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
            } reset{m_db.handle()};
            ResultSet rows = run(parsed);
            if (!writes && sqlite3_txn_state(m_db.handle(), "main") == SQLITE_TXN_WRITE)
                throw LimsError{LimsErrors::kProviderFailure,
                                QStringLiteral("Internal error: a procedure that only reads "
                                               "changed the LIMS; the change was undone.")};
            if (writes)
                m_db.exec(QStringLiteral("RELEASE statement"));
            outcome.rows = rows;
        } catch (const LimsError& e) {
            // An interrupted write may have rolled the whole transaction back: then nothing is
            // left to keep, and the failure is journaled with the connection's next change.
            if (!writes || sqlite3_get_autocommit(m_db.handle()))
                throw;
            m_db.exec(QStringLiteral("ROLLBACK TO statement"));
            m_db.exec(QStringLiteral("RELEASE statement"));
            fail(e);
        }
        if (writes) {
            insertPendingJournal();
            insertJournal({journalEntry(sql, errorText)});
            // The change goes into the file the bench opened, or nowhere.
            checkFileStillOurs();
        }
        tx.commit();
        if (writes) {
            m_pendingJournal.clear();
            journaled = true;
        }
    } catch (const LimsError& e) {
        // A file that SQLite cannot read may be one that was lost under the statement (its
        // transaction is over by now): then that is the answer, the one cause the bench shows.
        if (e.number == LimsErrors::kProviderFailure && m_lostFile.isEmpty()) {
            try {
                checkFileStillOurs();
            } catch (const LimsError&) {
            }
        }
        if (!m_lostFile.isEmpty()) {
            outcome.errors.clear();
            fail(LimsError{LimsErrors::kProviderFailure, m_lostFile});
        } else {
            fail(e);
        }
    } catch (const std::exception& e) {
        fail(asError(e));
    }
    // Refused: anything but a time-out, a lock or a fault of the file, which the bench's own
    // traffic meets in the field.
    bool refused = false;
    for (const DbError& e : outcome.errors)
        refused = refused || (e.number != 0 && e.number != kQueryTimeoutError &&
                              e.number != LimsErrors::kProviderFailure);
    if (refused && countRefusal()) {
        const DbError cutOff = cutOffError();
        outcome.errors.append(cutOff);
        errorText += QStringLiteral(" Error[%1] %2").arg(cutOff.number).arg(cutOff.description);
    }
    if (readOnly) {
        outcome.errors.append(DbError{0, QStringLiteral("The embedded LIMS database is "
                                                        "read-only; the statement was not "
                                                        "journaled.")});
        return outcome;
    }
    if (!journaled && m_lostFile.isEmpty())
        m_pendingJournal.append(journalEntry(sql, errorText));
    if (outcome.errors.isEmpty())
        makeChangesAfterStatement();
    m_changesAfterStatement.clear();
    // Only now, with the statement ended, may the connection close: a lost file for good, a
    // damaged one to be opened afresh by the next statement.
    if (damaged || !m_lostFile.isEmpty())
        closeConnection();
    else if (m_pendingJournal.size() >= kJournalBatch)
        flushJournal(0);
    return outcome;
}

StatementOutcome EmbeddedLims::journal(int limit) {
    StatementOutcome outcome;
    try {
        ensureOpen();
        flushJournal(kCloseWaitMs);
        outcome.rows = m_db.query(
            QStringLiteral("SELECT at AS AT, statement AS STATEMENT, error AS ERROR FROM "
                           "(SELECT * FROM journal ORDER BY journal_id DESC LIMIT ?) "
                           "ORDER BY journal_id"),
            {qlonglong(qMax(1, limit))}, {QStringLiteral("AT")});
    } catch (const LimsError& e) {
        outcome.errors.append(DbError{e.number, e.message});
        if (!m_lostFile.isEmpty())
            closeConnection();
    }
    return outcome;
}
