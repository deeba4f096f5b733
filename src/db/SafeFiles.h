#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QFile;
class QFileDevice;

// The bench's own files in a folder its users share (group-writable, set-group-id): a member of
// the group could plant a symbolic link under a name the bench writes, so every file is opened
// without following one, and every file the bench creates is group-writable like the count logs.

// Opens path for appending, created when missing, never through a symbolic link. Null when it
// cannot be opened; why (when given) says what the system said. created (when given) tells
// whether this call made the file.
std::unique_ptr<QFile> openAppendNoFollow(const QString& path, bool* created = nullptr,
                                          QString* why = nullptr);
// Whether path still names the open file: false once it has been moved (a log rotated), deleted
// or replaced, so that the next line goes to a file at the path, as when every line opened it.
bool pathNamesOpenFile(const QFileDevice& file, const QString& path);
// Opens an existing file for reading, never through a symbolic link.
std::unique_ptr<QFile> openReadNoFollow(const QString& path, QString* why = nullptr);
// Cuts the file at path back to size bytes, never through a symbolic link.
bool truncateNoFollow(const QString& path, qint64 size);

// Puts bytes in place of the file at path, whole or not at all, whatever the moment the power
// goes: written beside it (a new file that follows no link), synced, renamed over path (a link
// planted there is replaced, never followed) and the folder synced. False with why on failure,
// the file at path untouched.
bool replaceFileDurably(const QString& path, const QByteArray& bytes, QString* why = nullptr);

// What the bench did to its own files, in order. Tests record it to rebuild the files as a
// power cut at any moment could have left them; the program sets none.
struct FileOp {
    enum Kind { Create, Write, Truncate, Sync, Rename, Remove, SyncFolder };
    Kind kind = Write;
    QString path;      // the file (the folder for SyncFolder; the old name for Rename)
    QString target;    // Rename: the new name
    qint64 offset = 0; // Write: where; Truncate: the new size
    QByteArray data;
};
using FileOpObserver = std::function<void(const FileOp&)>;
void setFileOpObserver(FileOpObserver observer);
// Tells the observer, if any.
void noteFileOp(const FileOp& op);
