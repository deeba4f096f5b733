#pragma once

// Writes the count logs' lines off the user-interface thread. A line queued here is appended to
// its file, flushed and synced to disk by one writer thread, in the order the lines were queued
// (so a check's "PC_Active.csv" line is on disk before its "PC_STD_*.csv" line). Files stay
// open between lines; a file that was moved or deleted meanwhile is opened afresh (a new file
// starts with an empty line). A line that cannot be written whole is taken back out of its
// file, and the failure is handed to the owner's thread once: as soon as its event loop runs, or
// at the latest when waitForWritten() is called.

#include "db/FileWriter.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LogWriter {
public:
    // failed runs on the thread that created the writer, once per line that was not written.
    explicit LogWriter(std::function<void()> failed);
    ~LogWriter(); // writes what is queued, then stops the thread
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues bytes (a whole line with its line end) for the file at path; returns at once. The
    // file is opened through files (files on disk when null), from the writer thread.
    void append(const QString& path, const QByteArray& bytes,
                std::shared_ptr<FileWriter> files = nullptr);
    // Blocks until every queued line is on disk or has failed, then reports the failures not
    // reported yet. Call before the next count starts.
    void waitForWritten();
    // True while lines wait or are being written.
    bool busy() const;

private:
    struct Line {
        QString path;
        QByteArray bytes;
        std::shared_ptr<FileWriter> files;
    };
    struct OpenFile;

    void run();
    bool writeLine(const Line& line);
    void reportFailures();

    std::function<void()> m_failed;
    // Lives on the owner's thread: failures are posted to it, and dropped with it.
    std::unique_ptr<QObject> m_receiver;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Line> m_queue;
    bool m_writing = false;
    bool m_stopping = false;
    int m_unreported = 0;
    std::thread m_thread;

    // Only the writer thread touches the open files.
    std::vector<std::unique_ptr<OpenFile>> m_files;
};
