/*
 * For as long as a RecordingVfs lives, SQLite's default VFS passes every call to the VFS that was
 * the default when it was built. Along the way it reports through noteFileOp the successful
 * creates, writes, truncates, syncs and deletes of files whose parent folder is the given folder.
 * Each opened file is a RecordedFile header inside the buffer SQLite allocates, and the root VFS's
 * own file sits right after it. xOpen decides once per file whether the file is recorded and
 * stores its path on the heap; xClose frees that path. The io methods call the real file first and
 * report only on success. Reads, locks and shared-memory calls are forwarded and never reported.
 */
#include "support/RecordingVfs.h"

#include "db/SafeFiles.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

// Owned by RecordingVfs and handed to SQLite as pAppData, so its address must not change while it
// is registered.
struct RecordingVfs::State {
    sqlite3_vfs vfs{};
    // The VFS that was the default at construction; every call ends up there.
    sqlite3_vfs* root = nullptr;
    // Absolute path, compared for exact equality with each file's absolute parent folder.
    QString folder;
};

namespace {

// Laid over the sqlite3_file buffer SQLite hands to xOpen. base must stay the first member so
// SQLite's pMethods is base.pMethods and the casts below hold. real points just past this struct,
// into the same buffer.
struct RecordedFile {
    sqlite3_file base;
    sqlite3_file* real;
    QString* path; // null: not in the folder, not told
    // Set only for a new WAL or main journal in the folder, and cleared by the first successful
    // sync.
    bool dirSyncPending;
};

// Recovers the State that the constructor stored as pAppData.
RecordingVfs::State* stateOf(sqlite3_vfs* vfs) {
    return static_cast<RecordingVfs::State*>(vfs->pAppData);
}

RecordedFile* recorded(sqlite3_file* file) {
    return reinterpret_cast<RecordedFile*>(file);
}

sqlite3_file* real(sqlite3_file* file) {
    return recorded(file)->real;
}

// Reports nothing for files xOpen left with a null path. offset carries the write position, or the
// new size for Truncate.
void tell(RecordedFile* f, FileOp::Kind kind, qint64 offset = 0, QByteArray data = {}) {
    if (f->path)
        noteFileOp({kind, *f->path, {}, offset, std::move(data)});
}

// A null pMethods on the real file means the root open failed, so the real close is skipped. The
// path is freed either way and nulled so that later calls report nothing.
int xClose(sqlite3_file* file) {
    RecordedFile* f = recorded(file);
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    delete f->path;
    f->path = nullptr;
    return rc;
}
// This and the calls down to xUnfetch only forward to the real file and are never reported.
int xRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}
int xWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    // The bytes are copied into the record only after the real write succeeded, so a failed write
    // leaves no trace.
    const int rc = real(file)->pMethods->xWrite(real(file), data, amount, offset);
    if (rc == SQLITE_OK)
        tell(recorded(file), FileOp::Write, offset,
             QByteArray(static_cast<const char*>(data), amount));
    return rc;
}
// Recorded as Truncate, with the new size in the offset slot.
int xTruncate(sqlite3_file* file, sqlite3_int64 size) {
    const int rc = real(file)->pMethods->xTruncate(real(file), size);
    if (rc == SQLITE_OK)
        tell(recorded(file), FileOp::Truncate, size);
    return rc;
}
int xSync(sqlite3_file* file, int flags) {
    RecordedFile* f = recorded(file);
    // The file's own Sync is reported before any SyncFolder, so the records show a new log's data
    // sync ahead of its folder's.
    const int rc = f->real->pMethods->xSync(f->real, flags);
    if (rc == SQLITE_OK) {
        tell(f, FileOp::Sync);
        // The system's VFS syncs the folder with the first sync of a log it created.
        if (f->dirSyncPending && f->path) {
            // Cleared first, so only the first successful sync of a file yields a SyncFolder.
            f->dirSyncPending = false;
            // The parent of a recorded file is always State::folder, because xOpen records nothing
            // else.
            noteFileOp({FileOp::SyncFolder, QFileInfo(*f->path).absolutePath(), {}, 0, {}});
        }
    }
    return rc;
}
int xFileSize(sqlite3_file* file, sqlite3_int64* size) {
    return real(file)->pMethods->xFileSize(real(file), size);
}
int xLock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xLock(real(file), level);
}
int xUnlock(sqlite3_file* file, int level) {
    return real(file)->pMethods->xUnlock(real(file), level);
}
int xCheckReservedLock(sqlite3_file* file, int* out) {
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int xFileControl(sqlite3_file* file, int op, void* arg) {
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int xSectorSize(sqlite3_file* file) {
    return real(file)->pMethods->xSectorSize(real(file));
}
int xDeviceCharacteristics(sqlite3_file* file) {
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int xShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    return real(file)->pMethods->xShmMap(real(file), page, size, extend, out);
}
int xShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void xShmBarrier(sqlite3_file* file) {
    real(file)->pMethods->xShmBarrier(real(file));
}
int xShmUnmap(sqlite3_file* file, int deleteFlag) {
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
int xFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int xUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

// Version 3, so SQLite uses the xShm* and xFetch/xUnfetch entries; the order must match
// sqlite3_io_methods field by field.
const sqlite3_io_methods kMethods = {3,
                                     xClose,
                                     xRead,
                                     xWrite,
                                     xTruncate,
                                     xSync,
                                     xFileSize,
                                     xLock,
                                     xUnlock,
                                     xCheckReservedLock,
                                     xFileControl,
                                     xSectorSize,
                                     xDeviceCharacteristics,
                                     xShmMap,
                                     xShmLock,
                                     xShmBarrier,
                                     xShmUnmap,
                                     xFetch,
                                     xUnfetch};

// Opens the real file through the root VFS inside the same buffer, then decides whether to record
// the file and whether to report a Create.
int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    RecordingVfs::State* state = stateOf(vfs);
    RecordedFile* f = recorded(file);
    // The real file starts just after the header, which is why szOsFile adds the root's size to
    // sizeof(RecordedFile).
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->path = nullptr;
    f->dirSyncPending = false;
    // Stays null until the real open succeeds, so SQLite treats a failed open as never opened.
    file->pMethods = nullptr;
    // Checked before the root open, because an open with SQLITE_OPEN_CREATE makes the file. A null
    // name counts as not existing, and such a file is never recorded.
    const bool existed = name && ::access(name, F_OK) == 0;
    const int rc = state->root->xOpen(state->root, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // Tells xClose that the real file was never opened.
        f->real->pMethods = nullptr;
        return rc;
    }
    file->pMethods = &kMethods;
    if (name) {
        const QString path = QString::fromUtf8(name);
        // Only files directly in the folder are recorded. With folder /tmp/x, /tmp/x/db.sqlite is
        // recorded but /tmp/x/sub/db.sqlite is not.
        if (QFileInfo(path).absolutePath() == state->folder) {
            f->path = new QString(path);
            // Reopening an existing file reports no Create; only its later writes, truncates and
            // syncs are reported.
            if (!existed && (flags & SQLITE_OPEN_CREATE)) {
                noteFileOp({FileOp::Create, path, {}, 0, {}});
                // Only a newly made WAL or main journal waits for the folder sync tied to its
                // first sync.
                f->dirSyncPending = (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
            }
        }
    }
    return SQLITE_OK;
}

// Reports Remove only when the root delete succeeded and the parent is the folder. With syncDir, a
// SyncFolder follows the Remove.
int xDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    RecordingVfs::State* state = stateOf(vfs);
    const int rc = state->root->xDelete(state->root, name, syncDir);
    const QString path = QString::fromUtf8(name);
    if (rc == SQLITE_OK && QFileInfo(path).absolutePath() == state->folder) {
        noteFileOp({FileOp::Remove, path, {}, 0, {}});
        if (syncDir)
            noteFileOp({FileOp::SyncFolder, state->folder, {}, 0, {}});
    }
    return rc;
}
// The remaining VFS calls forward to the root unchanged.
int xAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    return stateOf(vfs)->root->xAccess(stateOf(vfs)->root, name, flags, out);
}
int xFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    return stateOf(vfs)->root->xFullPathname(stateOf(vfs)->root, name, size, out);
}
void* xDlOpen(sqlite3_vfs* vfs, const char* name) {
    return stateOf(vfs)->root->xDlOpen(stateOf(vfs)->root, name);
}
void xDlError(sqlite3_vfs* vfs, int size, char* out) {
    stateOf(vfs)->root->xDlError(stateOf(vfs)->root, size, out);
}
void (*xDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    return stateOf(vfs)->root->xDlSym(stateOf(vfs)->root, handle, symbol);
}
void xDlClose(sqlite3_vfs* vfs, void* handle) {
    stateOf(vfs)->root->xDlClose(stateOf(vfs)->root, handle);
}
int xRandomness(sqlite3_vfs* vfs, int size, char* out) {
    return stateOf(vfs)->root->xRandomness(stateOf(vfs)->root, size, out);
}
int xSleep(sqlite3_vfs* vfs, int micros) {
    return stateOf(vfs)->root->xSleep(stateOf(vfs)->root, micros);
}
int xCurrentTime(sqlite3_vfs* vfs, double* out) {
    return stateOf(vfs)->root->xCurrentTime(stateOf(vfs)->root, out);
}
int xGetLastError(sqlite3_vfs* vfs, int size, char* out) {
    return stateOf(vfs)->root->xGetLastError(stateOf(vfs)->root, size, out);
}
int xCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return stateOf(vfs)->root->xCurrentTimeInt64(stateOf(vfs)->root, out);
}

} // namespace

// Takes whatever VFS is the default at this moment as root before registering itself as the new
// default.
RecordingVfs::RecordingVfs(const QString& folder) : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    // Made absolute so it compares equal to QFileInfo::absolutePath of files inside it.
    s.folder = QFileInfo(folder).absoluteFilePath();
    s.root = sqlite3_vfs_find(nullptr);
    // Version 2 covers every entry set here, up to xCurrentTimeInt64.
    s.vfs.iVersion = 2;
    // Each file buffer holds the header followed by the root's file. A root szOsFile of 100 gives
    // sizeof(RecordedFile) + 100.
    s.vfs.szOsFile = int(sizeof(RecordedFile)) + s.root->szOsFile;
    s.vfs.mxPathname = s.root->mxPathname;
    s.vfs.zName = "orvane-recording";
    // The unique_ptr keeps State at one address for the whole registration.
    s.vfs.pAppData = &s;
    s.vfs.xOpen = xOpen;
    s.vfs.xDelete = xDelete;
    s.vfs.xAccess = xAccess;
    s.vfs.xFullPathname = xFullPathname;
    s.vfs.xDlOpen = xDlOpen;
    s.vfs.xDlError = xDlError;
    s.vfs.xDlSym = xDlSym;
    s.vfs.xDlClose = xDlClose;
    s.vfs.xRandomness = xRandomness;
    s.vfs.xSleep = xSleep;
    s.vfs.xCurrentTime = xCurrentTime;
    s.vfs.xGetLastError = xGetLastError;
    s.vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    // The 1 makes it the default, so any connection that names no VFS goes through it.
    sqlite3_vfs_register(&s.vfs, 1);
}

RecordingVfs::~RecordingVfs() {
    // Unregistered before State is freed, because SQLite holds a pointer to s.vfs.
    sqlite3_vfs_unregister(&m_state->vfs);
    // The system's own is the default again.
    sqlite3_vfs_register(m_state->root, 1);
}
