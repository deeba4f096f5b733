#pragma once

// The bench's disk writer: the count logs' lines and the pending counts' files are written off
// the user-interface thread. A line queued here is appended to its file, flushed and synced to
// disk by one writer thread, in the order the lines and jobs were queued (so a check's
// "PC_Active.csv" line is on disk before its "PC_STD_*.csv" line, and a count's pending file
// before its removal). Files stay open between lines; a file that was moved or deleted meanwhile
// is opened afresh (a new file starts with an empty line). A line that cannot be written whole is
// taken back out of its file, and the failure is handed to the owner's thread once: as soon as
// its event loop runs, or at the latest when reportFailures() is called.
//
// Nothing here waits: written() is what the owner waits on, through its waiter, with its bound.
// A write that hangs (a share that stopped answering, a FIFO in place of the file) keeps its line
// and the lines after it queued, written when the disk answers; the owner may go meanwhile (the
// thread then finishes on its own).

#include "db/FileWriter.h"
#include "db/Waiting.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class LogWriter {
public:
    // How long going away waits for a disk that does not answer.
    static constexpr std::chrono::milliseconds kEndBound{5000};

    // failed runs on the thread that created the writer, once per line that was not written
    // and once per hang given up on (gaveUp).
    explicit LogWriter(std::function<void()> failed,
                       std::chrono::milliseconds endBound = kEndBound);
    // Writes what is queued, waiting for a hung disk no longer than endBound.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues bytes (a whole line with its line end) for the file at path; returns at once. The
    // file is opened through files (files on disk when null), from the writer thread.
    void append(const QString& path, const QByteArray& bytes,
                std::shared_ptr<FileWriter> files = nullptr);
    // Runs a disk job (a pending count's file written or removed) on the writer thread, in
    // order with the lines.
    void perform(std::function<void()> job);
    // Finishes once everything queued until now is on disk or has failed.
    std::shared_ptr<Awaitable> written();
    // Reports the failures not reported yet, once each.
    void reportFailures();
    // The owner stopped waiting for written(): the disk hangs until the writer catches up.
    // report tells the owner once (failed) for this hang.
    void gaveUp(bool report);
    // A wait was given up on and the writer has not caught up since.
    bool hangs() const;
    // Starts the writer thread now rather than with the first line.
    void start();
    // True while lines wait or are being written.
    bool busy() const;

private:
    struct Shared;

    std::function<void()> m_failed;
    std::chrono::milliseconds m_endBound;
    // Lives on the owner's thread: failures are posted to it, and dropped with it.
    std::unique_ptr<QObject> m_receiver;
    // Shared with the writer thread, which may outlive the writer when the disk hangs.
    std::shared_ptr<Shared> m_shared;
};
