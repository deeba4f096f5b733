#pragma once

// Writes the count logs' lines off the user-interface thread. A line queued here is appended to
// its file, flushed and synced to disk by one writer thread, in the order the lines were queued
// (so a check's "PC_Active.csv" line is on disk before its "PC_STD_*.csv" line). Files stay
// open between lines; a file that was moved or deleted meanwhile is opened afresh (a new file
// starts with an empty line). A line that cannot be written whole is taken back out of its
// file, and the failure is handed to the owner's thread once: as soon as its event loop runs, or
// at the latest when waitForWritten() is called.
//
// Nothing waits on the disk without bound: a write that hangs (a share that stopped answering,
// a FIFO in place of the file) is reported once as a failure when a wait runs out, its line and
// the lines after it stay queued and are written when the disk answers, and the writer's owner
// may go meanwhile (the thread then finishes on its own).

#include "db/FileWriter.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class LogWriter {
public:
    // How long a wait for the disk may take before the write counts as failed.
    static constexpr std::chrono::milliseconds kWriteBound{5000};

    // failed runs on the thread that created the writer, once per line that was not written
    // and once per hung write.
    explicit LogWriter(std::function<void()> failed, std::chrono::milliseconds bound = kWriteBound);
    // Writes what is queued, waiting for a hung disk no longer than the bound.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues bytes (a whole line with its line end) for the file at path; returns at once. The
    // file is opened through files (files on disk when null), from the writer thread.
    void append(const QString& path, const QByteArray& bytes,
                std::shared_ptr<FileWriter> files = nullptr);
    // Blocks until every queued line is on disk or has failed, then reports the failures not
    // reported yet; true when nothing is left to write. A write still hanging after the bound
    // is reported as a failure once, and false returned; while it hangs, later calls return
    // false at once instead of waiting again.
    bool waitForWritten();
    // Starts the writer thread now rather than with the first line.
    void start();
    // True while lines wait or are being written.
    bool busy() const;
    void setBound(std::chrono::milliseconds bound) { m_bound = bound; }

private:
    struct Shared;
    void reportFailures();

    std::function<void()> m_failed;
    std::chrono::milliseconds m_bound;
    // Lives on the owner's thread: failures are posted to it, and dropped with it.
    std::unique_ptr<QObject> m_receiver;
    // Shared with the writer thread, which may outlive the writer when the disk hangs.
    std::shared_ptr<Shared> m_shared;
};
