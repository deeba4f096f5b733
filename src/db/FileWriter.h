#pragma once

#include <QIODevice>
#include <QString>
#include <memory>

// How the program opens the files it writes (the count logs). The program's own writer gives
// files on disk; tests install one whose devices fail after a given number of bytes, so write
// faults are exact and need no process-wide limit. A writer that keeps its files open can hand
// out the same device again.
class FileWriter {
public:
    virtual ~FileWriter() = default;
    // A device open for appending to path, created when missing; null when the file can be
    // neither opened nor created. existed (when given) tells whether the file was there before.
    virtual std::unique_ptr<QIODevice> openAppend(const QString& path, bool* existed) = 0;
    // Puts what was written to the device on disk; false when that failed.
    virtual bool sync(QIODevice& device) = 0;
    // Cuts the file at path back to size bytes (taking back a line written in part).
    virtual bool resize(const QString& path, qint64 size) = 0;
};

// Files on disk: QFile, flushed and synced to the disk.
class DiskFileWriter : public FileWriter {
public:
    std::unique_ptr<QIODevice> openAppend(const QString& path, bool* existed) override;
    bool sync(QIODevice& device) override;
    bool resize(const QString& path, qint64 size) override;
};
