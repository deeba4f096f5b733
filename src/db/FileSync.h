#pragma once

class QFileDevice;
class QString;

// Asks the system to put a flushed file's data on the disk (fsync on POSIX systems,
// FlushFileBuffers on Windows). True when it is there, or when the system offers no way to ask.
bool syncToDisk(QFileDevice& file);

// Puts a folder's entries (a file just created, renamed or removed in it) on the disk. True when
// they are there, or when the system offers no way to ask.
bool syncFolder(const QString& path);
