#include "db/FileSync.h"

#include <QFileDevice>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#elif defined(Q_OS_UNIX)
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
    return ::fsync(handle) == 0;
#else
    return true;
#endif
}
