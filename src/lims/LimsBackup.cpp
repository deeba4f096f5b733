#include "lims/LimsBackup.h"

#include "db/FileSync.h"
#include "db/GroupShare.h"
#include "lims/EmbeddedLims.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <sqlite3.h>

#include <cstdio>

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

void removeDatabaseFile(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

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
    if (isNew)
        addGroupWrite(livePath);
    *message = QStringLiteral("The embedded LIMS database '%1' now holds the laboratory of the "
                              "copy '%2' (schema version %3).")
                   .arg(livePath, copyPath)
                   .arg(check.schemaVersion);
    return LimsRestore::Restored;
}
