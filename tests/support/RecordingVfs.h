#pragma once

#include <QString>
#include <memory>

// While it lives, SQLite's default VFS is one over the system's own that tells noteFileOp() what
// SQLite does to the files in a folder: created, written, cut, synced, removed. The shared-memory
// index is not told: SQLite makes it again from the log after a crash.
class RecordingVfs {
public:
    explicit RecordingVfs(const QString& folder);
    ~RecordingVfs();
    RecordingVfs(const RecordingVfs&) = delete;
    RecordingVfs& operator=(const RecordingVfs&) = delete;

    struct State;

private:
    std::unique_ptr<State> m_state;
};
