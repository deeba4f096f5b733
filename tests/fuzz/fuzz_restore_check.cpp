// The restore's check of a copy (checkLimsCopy): whatever the file, it answers without harm, and
// a copy it calls usable carries no table, index, trigger or view that this program does not
// make itself, and no index, trigger or view but with the program's own text: nothing brought
// in by a copy runs inside a bench's statements.
//
// Input: the first byte chooses how the copy is made. Even: the rest is the file's bytes as they
// stand. Odd: the rest is SQL run on a fresh laboratory (no ATTACH, no VACUUM: nothing outside
// the copy is touched), whose result is checked.

#include "FuzzSupport.h"

#include "lims/EmbeddedLims.h"
#include "lims/LimsBackup.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace {

QString copyPath() {
    return QDir(fuzz::scratchFolder()->path()).filePath(QStringLiteral("copy.sqlite"));
}

// type, name, table and text of every index, trigger and view, type and name of every table
// (an older file's tables were widened by ALTER TABLE: their columns are compared, not their
// text); SQLite's own objects (statistics, sequences) left out.
QSet<QString> schemaOf(const QString& path) {
    QSet<QString> lines;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT type || '|' || name || CASE type WHEN 'table' THEN '' "
                               "ELSE '|' || tbl_name || '|' || coalesce(sql, '') END FROM "
                               "sqlite_master WHERE name NOT LIKE 'sqlite_%'",
                               -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                lines.insert(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return lines;
}

// A fresh laboratory's file, made once; and its schema.
const QByteArray& freshFile() {
    static const QByteArray* bytes = [] {
        const QString path =
            QDir(fuzz::scratchFolder()->path()).filePath(QStringLiteral("fresh.sqlite"));
        {
            EmbeddedLims::Options options;
            options.createWhenMissing = true;
            EmbeddedLims fresh(path, options);
            fresh.db();
            fresh.db().script(QStringLiteral("PRAGMA journal_mode = DELETE"));
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            __builtin_trap();
        return new QByteArray(file.readAll());
    }();
    return *bytes;
}

const QSet<QString>& freshSchema() {
    static const QSet<QString>* schema = [] {
        const QString path =
            QDir(fuzz::scratchFolder()->path()).filePath(QStringLiteral("schema.sqlite"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            __builtin_trap();
        file.write(freshFile());
        file.close();
        return new QSet<QString>(schemaOf(path));
    }();
    return *schema;
}

int stopLongStatements(void* started) {
    return ++*static_cast<int*>(started) > 200000;
}

void runSql(const QString& path, const QByteArray& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
    int steps = 0;
    sqlite3_progress_handler(db, 100, stopLongStatements, &steps);
    const QByteArray text = sql + '\0';
    const char* next = text.constData();
    while (next && *next) {
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, next, -1, &st, &tail) != SQLITE_OK) {
            sqlite3_finalize(st);
            break;
        }
        next = tail;
        if (!st)
            continue;
        const QByteArray first = QByteArray(sqlite3_sql(st)).trimmed().left(6).toUpper();
        if (!first.startsWith("VACUUM"))
            while (sqlite3_step(st) == SQLITE_ROW) {
            }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    (void)freshSchema();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool asSql = data[0] & 1;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString path = copyPath();
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(asSql ? freshFile() : rest);
    }
    if (asSql)
        runSql(path, rest);
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));

    const LimsCopyCheck check = checkLimsCopy(path);
    if (check.usable) {
        const QSet<QString> own = freshSchema();
        for (const QString& line : schemaOf(path))
            if (!own.contains(line))
                __builtin_trap();
    } else if (check.problem.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
