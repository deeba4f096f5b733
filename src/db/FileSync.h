#pragma once

class QFileDevice;

// Asks the system to put a flushed file's data on the disk (fsync on POSIX systems,
// FlushFileBuffers on Windows). True when it is there, or when the system offers no way to ask.
bool syncToDisk(QFileDevice& file);
