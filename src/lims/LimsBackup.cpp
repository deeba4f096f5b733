#include "lims/LimsBackup.h"

#include "db/FileSync.h"
#include "db/GroupShare.h"
#include "lims/EmbeddedLims.h"
#include "lims/LimsError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One connection, closed when it goes out of scope.
class Connection {
public:
    Connection(const QString& path, int flags) {
        m_rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool opened() const { return m_rc == SQLITE_OK; }
    sqlite3* handle() const { return m_db; }
    QString error() const {
        return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db))
                    : QString::fromUtf8(sqlite3_errstr(m_rc));
    }
    // Runs a statement to its end; the first column of each row. rc gets SQLite's result code.
    QStringList run(const char* sql, int* rc = nullptr) {
        QStringList rows;
        sqlite3_stmt* stmt = nullptr;
        int code = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
        while (code == SQLITE_OK || code == SQLITE_ROW) {
            code = sqlite3_step(stmt);
            if (code == SQLITE_ROW && sqlite3_column_count(stmt) > 0)
                rows.append(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
        }
        sqlite3_finalize(stmt);
        if (rc)
            *rc = code == SQLITE_DONE ? SQLITE_OK : code;
        return rows;
    }

private:
    sqlite3* m_db = nullptr;
    int m_rc = SQLITE_OK;
};

// Copies the whole of from's main database into to's in one step: one read transaction of the
// source, so the copy is the state of one moment while others go on writing.
int copyDatabase(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        return sqlite3_errcode(to);
    const int rc = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    return rc == SQLITE_DONE ? finished : rc;
}

// A database's -wal and -shm files: beside a copy they mean it is (or was) open somewhere, and a
// stale -wal would be applied to whatever file goes by that name next.
QString companionOf(const QString& path) {
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString companion = path + QLatin1String(suffix);
        if (QFileInfo::exists(companion))
            return companion;
    }
    return QString();
}

// A laboratory file's schema, one line per object: a table's columns, an index's, a trigger's
// or a view's SQL (spaces collapsed). Objects SQLite keeps for itself are left out.
QStringList schemaLines(Connection& db, int* rc) {
    QStringList lines;
    const QStringList objects =
        db.run("SELECT type || char(31) || name || char(31) || ifnull(sql, '') FROM sqlite_master "
               "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name",
               rc);
    if (*rc != SQLITE_OK)
        return lines;
    for (const QString& object : objects) {
        const QStringList parts = object.split(QChar(31));
        const QString type = parts.value(0);
        const QString name = parts.value(1);
        if (type == QLatin1String("table")) {
            // Columns, not the CREATE text: an older file's tables were widened by ALTER TABLE.
            const QByteArray info =
                QStringLiteral(
                    "SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' "
                    "|| ifnull(dflt_value, '') || ' ' || pk, ', ') FROM "
                    "pragma_table_info('%1')")
                    .arg(QString(name).replace(QLatin1Char('\''), QLatin1String("''")))
                    .toUtf8();
            lines.append(
                QStringLiteral("table %1 (%2)").arg(name, db.run(info.constData(), rc).value(0)));
            if (*rc != SQLITE_OK)
                return lines;
        } else {
            lines.append(QStringLiteral("%1 %2: %3").arg(type, name, parts.value(2).simplified()));
        }
    }
    return lines;
}

// What differs between a schema and the program's own, at most a few lines.
QString schemaDifference(const QStringList& found, const QStringList& own) {
    QStringList differences;
    for (const QString& line : found) {
        if (!own.contains(line))
            differences.append(QStringLiteral("not the program's: ") + line.left(160));
    }
    for (const QString& line : own) {
        if (!found.contains(line))
            differences.append(QStringLiteral("missing: ") + line.left(160));
    }
    if (differences.size() > 4)
        differences = differences.mid(0, 4) << QStringLiteral("…");
    return differences.join(QStringLiteral("; "));
}

// The schema this program makes for a new laboratory file.
QStringList ownSchema(QString* problem) {
    static const QStringList own = [] {
        QStringList lines;
        QTemporaryDir dir;
        if (!dir.isValid())
            return lines;
        const QString path = dir.filePath(QStringLiteral("schema.sqlite"));
        {
            EmbeddedLims::Options options;
            options.createWhenMissing = true;
            EmbeddedLims fresh(path, options);
            try {
                fresh.db();
            } catch (const LimsError&) {
                return lines;
            } catch (const std::exception&) {
                return lines;
            }
        }
        Connection db(path, SQLITE_OPEN_READONLY);
        int rc = SQLITE_OK;
        if (db.opened())
            lines = schemaLines(db, &rc);
        return rc == SQLITE_OK ? lines : QStringList();
    }();
    if (own.isEmpty() && problem)
        *problem = QStringLiteral("the program's own schema could not be made to compare with");
    return own;
}

// Why the laboratory at path does not have exactly the program's schema, "" when it does. An
// older file is compared as this program would make it on opening: upgraded, in a copy.
QString schemaProblem(const QString& path, int schemaVersion) {
    QString problem;
    const QStringList own = ownSchema(&problem);
    if (own.isEmpty())
        return problem;
    QTemporaryDir dir;
    QString compared = path;
    if (schemaVersion < EmbeddedLims::kSchemaVersion) {
        if (!dir.isValid())
            return QStringLiteral("no temporary folder to upgrade a copy in");
        compared = dir.filePath(QStringLiteral("upgraded.sqlite"));
        {
            Connection from(path, SQLITE_OPEN_READONLY);
            Connection to(compared, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
            if (!from.opened() || !to.opened() ||
                copyDatabase(from.handle(), to.handle()) != SQLITE_OK)
                return QStringLiteral("it could not be copied to be upgraded");
        }
        EmbeddedLims upgraded(compared);
        try {
            upgraded.db();
        } catch (const LimsError& e) {
            return QStringLiteral("it cannot be upgraded (%1)").arg(e.message);
        } catch (const std::exception& e) {
            return QStringLiteral("it cannot be upgraded (%1)").arg(QString::fromUtf8(e.what()));
        }
    }
    Connection db(compared, SQLITE_OPEN_READONLY);
    int rc = SQLITE_OK;
    const QStringList found = db.opened() ? schemaLines(db, &rc) : QStringList();
    if (!db.opened() || rc != SQLITE_OK)
        return QStringLiteral("its schema cannot be read (%1)").arg(db.error());
    const QString difference = schemaDifference(found, own);
    if (difference.isEmpty())
        return QString();
    return QStringLiteral("its schema is not the one this program makes (%1)").arg(difference);
}

void removeDatabaseFile(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// An empty file, 0640 whatever the umask; SQLite writes into it and gives its journal the mode.
bool makeCopyFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0640) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool embeddedLimsInUse(const QString& path) {
    if (!QFileInfo(path).isFile())
        return false;
    Connection live(path, SQLITE_OPEN_READWRITE);
    if (!live.opened())
        return false;
    // As for a restore: the exclusive lock is refused while anybody else has the file open.
    int rc = SQLITE_OK;
    live.run("PRAGMA locking_mode = EXCLUSIVE", &rc);
    if (rc == SQLITE_OK)
        live.run("SELECT COUNT(*) FROM sqlite_master", &rc);
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

LimsCopyCheck checkLimsCopy(const QString& path) {
    LimsCopyCheck check;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0) {
        check.problem = QStringLiteral("'%1' does not exist or is empty").arg(path);
        return check;
    }
    if (const QString companion = companionOf(path); !companion.isEmpty()) {
        check.problem =
            QStringLiteral("'%1' is beside it: the copy is in use as a database").arg(companion);
        return check;
    }
    Connection db(path, SQLITE_OPEN_READONLY);
    if (!db.opened()) {
        check.problem = QStringLiteral("'%1' cannot be opened (%2)").arg(path, db.error());
        return check;
    }
    int rc = SQLITE_OK;
    const QStringList integrity = db.run("PRAGMA integrity_check", &rc);
    if (rc != SQLITE_OK) {
        check.problem = QStringLiteral("'%1' is not a database (%2)").arg(path, db.error());
        return check;
    }
    if (integrity != QStringList{QStringLiteral("ok")}) {
        check.problem = QStringLiteral("'%1' is damaged (%2)")
                            .arg(path, integrity.mid(0, 3).join(QStringLiteral("; ")));
        return check;
    }
    check.schemaVersion = db.run("PRAGMA user_version").value(0).toInt();
    const int tables = db.run("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name "
                              "IN ('employees', 'samples', 'journal')")
                           .value(0)
                           .toInt();
    if (check.schemaVersion < 1 || tables != 3) {
        check.problem = QStringLiteral("'%1' holds no laboratory of the embedded LIMS").arg(path);
        return check;
    }
    if (check.schemaVersion > EmbeddedLims::kSchemaVersion) {
        check.problem = QStringLiteral("'%1' was made by a newer version of the program (schema "
                                       "version %2, this one knows %3)")
                            .arg(path)
                            .arg(check.schemaVersion)
                            .arg(EmbeddedLims::kSchemaVersion);
        return check;
    }
    // Tables, indexes, triggers and views exactly as this program makes them: a trigger or a
    // view brought in by a copy would run inside every bench's statements.
    if (const QString problem = schemaProblem(path, check.schemaVersion); !problem.isEmpty()) {
        check.problem = QStringLiteral("'%1': %2").arg(path, problem);
        return check;
    }
    check.usable = true;
    return check;
}

bool backupEmbeddedLims(const QString& livePath, const QString& copyPath, bool replace,
                        QString* message) {
    const auto fail = [&](const QString& text) {
        *message = text;
        return false;
    };
    if (!QFileInfo(livePath).isFile() || QFileInfo(livePath).size() == 0)
        return fail(QStringLiteral("There is no embedded LIMS database at '%1'.").arg(livePath));
    if (QFileInfo(copyPath).absoluteFilePath() == QFileInfo(livePath).absoluteFilePath())
        return fail(QStringLiteral("The copy cannot replace the embedded LIMS database itself."));
    if (QFileInfo::exists(copyPath) && !replace)
        return fail(
            QStringLiteral("'%1' already exists; use --force to replace it.").arg(copyPath));
    if (const QString companion = companionOf(copyPath); !companion.isEmpty())
        return fail(QStringLiteral("'%1' is in use as a database ('%2' is beside it); choose "
                                   "another name.")
                        .arg(copyPath, companion));

    // Written beside its place and renamed once whole: an interrupted backup never leaves a
    // torn copy under the name lab IT restores from.
    const QString partial = copyPath + QStringLiteral(".partial");
    removeDatabaseFile(partial);
    // The copy holds the password hashes: made readable by the owner and the group alone
    // before SQLite writes into it, whatever the umask of the job that makes it.
    if (!makeCopyFile(partial))
        return fail(QStringLiteral("The copy could not be written to '%1'.").arg(copyPath));
    int rc = SQLITE_OK;
    QString error;
    {
        Connection live(livePath, SQLITE_OPEN_READWRITE);
        Connection copy(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!live.opened())
            return fail(QStringLiteral("The embedded LIMS database '%1' cannot be opened (%2).")
                            .arg(livePath, live.error()));
        if (!copy.opened()) {
            error = copy.error();
            rc = SQLITE_CANTOPEN;
        } else {
            // A bench's write holds the lock for milliseconds; a checkpoint a little longer.
            sqlite3_busy_timeout(live.handle(), 20000);
            rc = copyDatabase(live.handle(), copy.handle());
            if (rc == SQLITE_OK) {
                // One self-contained file: a copy needs no -wal to be read.
                copy.run("PRAGMA journal_mode = DELETE", &rc);
            }
            if (rc != SQLITE_OK)
                error = copy.error();
        }
    }
    if (rc != SQLITE_OK) {
        removeDatabaseFile(partial);
        return fail(QStringLiteral("The embedded LIMS database '%1' could not be copied to "
                                   "'%2' (%3).")
                        .arg(livePath, copyPath, error));
    }
    const LimsCopyCheck check = checkLimsCopy(partial);
    if (!check.usable) {
        removeDatabaseFile(partial);
        return fail(
            QStringLiteral("The copy of '%1' failed its check: %2.").arg(livePath, check.problem));
    }
    QFile written(partial);
    const bool synced = written.open(QIODevice::ReadWrite) && syncToDisk(written);
    written.close();
    if (!synced || std::rename(QFile::encodeName(partial).constData(),
                               QFile::encodeName(copyPath).constData()) != 0) {
        removeDatabaseFile(partial);
        return fail(QStringLiteral("The copy could not be written to '%1'.").arg(copyPath));
    }
    syncFolder(QFileInfo(copyPath).absolutePath());
    *message = QStringLiteral("The embedded LIMS database '%1' was copied to '%2' (%3 bytes, "
                              "schema version %4).")
                   .arg(livePath, copyPath)
                   .arg(QFileInfo(copyPath).size())
                   .arg(check.schemaVersion);
    return true;
}

LimsRestore restoreEmbeddedLims(const QString& livePath, const QString& copyPath,
                                QString* message) {
    const LimsCopyCheck check = checkLimsCopy(copyPath);
    if (!check.usable) {
        *message = QStringLiteral("The copy cannot be restored: %1. The embedded LIMS database "
                                  "'%2' was not changed.")
                       .arg(check.problem, livePath);
        return LimsRestore::BadCopy;
    }
    if (QFileInfo(copyPath).absoluteFilePath() == QFileInfo(livePath).absoluteFilePath()) {
        *message = QStringLiteral("The copy is the embedded LIMS database itself.");
        return LimsRestore::BadCopy;
    }
    const bool isNew = !QFileInfo::exists(livePath);
    Connection copy(copyPath, SQLITE_OPEN_READONLY);
    Connection live(livePath, SQLITE_OPEN_READWRITE | (isNew ? SQLITE_OPEN_CREATE : 0));
    // Kept from other users before the laboratory (its password hashes) goes in.
    if (isNew && live.opened())
        shareWithGroupOnly(livePath);
    if (!copy.opened() || !live.opened()) {
        *message = QStringLiteral("The embedded LIMS database '%1' cannot be opened (%2).")
                       .arg(livePath, live.opened() ? copy.error() : live.error());
        return LimsRestore::Failed;
    }
    // Exclusive locking mode takes the file's exclusive lock with the first read and keeps it
    // until the connection closes. A bench or the LIMS server that has the file open holds a
    // shared lock on it for as long (write-ahead logging), so the read fails at once while any
    // of them runs, and none can open the file while the copy goes in.
    int rc = SQLITE_OK;
    live.run("PRAGMA locking_mode = EXCLUSIVE", &rc);
    if (rc == SQLITE_OK)
        live.run("SELECT COUNT(*) FROM sqlite_master", &rc);
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        *message = QStringLiteral("The embedded LIMS database '%1' is in use by a bench or the "
                                  "training LIMS server; end them, then restore. Nothing was "
                                  "changed.")
                       .arg(livePath);
        return LimsRestore::InUse;
    }
    if (rc != SQLITE_OK) {
        *message = QStringLiteral("The embedded LIMS database '%1' cannot be read (%2). With no "
                                  "bench running, move it and its -wal and -shm files aside, "
                                  "then restore again.")
                       .arg(livePath, live.error());
        return LimsRestore::Failed;
    }
    rc = copyDatabase(copy.handle(), live.handle());
    QStringList quick;
    if (rc == SQLITE_OK)
        quick = live.run("PRAGMA quick_check", &rc);
    if (rc != SQLITE_OK || quick != QStringList{QStringLiteral("ok")}) {
        *message =
            QStringLiteral("The copy could not be written into '%1' (%2).")
                .arg(livePath, rc != SQLITE_OK ? live.error() : quick.join(QLatin1String("; ")));
        return LimsRestore::Failed;
    }
    *message = QStringLiteral("The embedded LIMS database '%1' now holds the laboratory of the "
                              "copy '%2' (schema version %3).")
                   .arg(livePath, copyPath)
                   .arg(check.schemaVersion);
    return LimsRestore::Restored;
}
