#pragma once

#include <QString>

// Backup and restore of the embedded LIMS file, for lab IT's admin tool. Both go through
// SQLite's online backup, never a file copy: a copy taken while a bench writes may be torn, and a
// copy laid over a file a bench holds open is undone by that bench's next checkpoint of its -wal
// file.

// What a copy of the embedded LIMS holds, as far as a restore cares.
struct LimsCopyCheck {
    bool usable = false;
    int schemaVersion = 0;
    QString problem; // why it is not usable
};

// Reads the copy at path without changing it: a whole database (integrity check), a laboratory
// of the embedded LIMS, of a schema version this program can open.
LimsCopyCheck checkLimsCopy(const QString& path);

// Copies the embedded LIMS file at livePath into copyPath while benches go on using it: one
// consistent snapshot, written beside copyPath first and renamed into place once checked. An
// existing copyPath is kept unless replace is set. message says what was done or why not.
bool backupEmbeddedLims(const QString& livePath, const QString& copyPath, bool replace,
                        QString* message);

// True when another connection (a bench, the training server, another tool) holds the file at
// path open: it cannot be taken exclusively. False for a file that is not there or not readable.
bool embeddedLimsInUse(const QString& path);

enum class LimsRestore {
    Restored,
    InUse,   // a bench or the LIMS server holds the file: nothing was changed
    BadCopy, // the copy is damaged, not a laboratory, or too new: nothing was changed
    Failed,  // the file could not be written
};

// Replaces the laboratory in livePath with the copy's, only while no other connection has the
// file open, and holding it exclusively meanwhile. The file keeps its name, owner and mode.
LimsRestore restoreEmbeddedLims(const QString& livePath, const QString& copyPath, QString* message);
