#pragma once

class QFileDevice;
class QString;

// Asks the system to put a flushed file's data on the disk, with what reading it back needs (its
// size) but not its times: fdatasync on Linux, fsync on other POSIX systems, FlushFileBuffers on
// Windows. True when it is there, or when the system offers no way to ask.
bool syncToDisk(QFileDevice& file);
// The same for a file descriptor (POSIX).
bool syncDataToDisk(int fd);

// Puts a folder's entries (a file just created, renamed or removed in it) on the disk. True when
// they are there, or when the system offers no way to ask.
bool syncFolder(const QString& path);
