#include "db/GroupShare.h"

#include <QFile>
#include <QString>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

bool addGroupWrite(int fd) {
#if defined(Q_OS_UNIX)
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return false;
    const mode_t wanted = (info.st_mode & 07777) | S_IRGRP | S_IWGRP;
    return wanted == (info.st_mode & 07777) || ::fchmod(fd, wanted) == 0;
#else
    return fd >= 0;
#endif
}

bool addGroupWrite(const QString& path) {
#if defined(Q_OS_UNIX)
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return false;
    const mode_t wanted = (info.st_mode & 07777) | S_IRGRP | S_IWGRP;
    return wanted == (info.st_mode & 07777) || ::chmod(name.constData(), wanted) == 0;
#else
    return QFile::exists(path);
#endif
}

bool shareWithGroupOnly(const QString& path) {
#if defined(Q_OS_UNIX)
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0 || info.st_uid != ::geteuid())
        return true;
    const mode_t wanted = ((info.st_mode & 07777) | S_IRGRP | S_IWGRP) & ~mode_t(S_IRWXO);
    return wanted == (info.st_mode & 07777) || ::chmod(name.constData(), wanted) == 0;
#else
    Q_UNUSED(path);
    return true;
#endif
}
