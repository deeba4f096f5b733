#include "db/FileSync.h"

#include <QFile>
#include <QFileDevice>
#include <QString>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

bool syncToDisk(QFileDevice& file) {
    const int handle = file.handle();
    if (handle < 0)
        return false;
#if defined(Q_OS_WIN)
    const auto osHandle = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    return osHandle != INVALID_HANDLE_VALUE && FlushFileBuffers(osHandle) != 0;
#elif defined(Q_OS_UNIX)
    return syncDataToDisk(handle);
#else
    return true;
#endif
}

bool syncDataToDisk(int fd) {
#if defined(Q_OS_LINUX)
    // A file's times are not worth a second write to the disk's journal.
    return ::fdatasync(fd) == 0;
#elif defined(Q_OS_UNIX)
    return ::fsync(fd) == 0;
#else
    Q_UNUSED(fd);
    return true;
#endif
}

bool syncFolder(const QString& path) {
#if defined(Q_OS_UNIX)
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
#else
    Q_UNUSED(path);
    return true;
#endif
}
