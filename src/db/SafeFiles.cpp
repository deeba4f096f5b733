#include "db/SafeFiles.h"

#include "db/FileSync.h"
#include "db/GroupShare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <mutex>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::mutex& observerMutex() {
    static std::mutex mutex;
    return mutex;
}

FileOpObserver& observer() {
    static FileOpObserver instance;
    return instance;
}

#if defined(Q_OS_UNIX)
QString systemError(const QString& path) {
    const int error = errno;
    if (error == ELOOP)
        return QStringLiteral("%1 is a symbolic link; the bench does not write through one")
            .arg(QDir::toNativeSeparators(path));
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                        QString::fromLocal8Bit(std::strerror(error)));
}

std::unique_ptr<QFile> adopt(const QString& path, int fd, QIODevice::OpenMode mode, QString* why) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why)
            *why = file->errorString();
        return nullptr;
    }
    return file;
}
#endif

} // namespace

void setFileOpObserver(FileOpObserver next) {
    std::lock_guard<std::mutex> lock(observerMutex());
    observer() = std::move(next);
}

void noteFileOp(const FileOp& op) {
    std::lock_guard<std::mutex> lock(observerMutex());
    if (observer())
        observer()(op);
}

std::unique_ptr<QFile> openAppendNoFollow(const QString& path, bool* created, QString* why) {
    if (created)
        *created = false;
#if defined(Q_OS_UNIX)
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, 0666);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST)
        fd = ::open(name.constData(), flags);
    if (fd < 0) {
        if (why)
            *why = systemError(path);
        return nullptr;
    }
    // Every bench's user of the shared log folder appends to the same logs.
    if (made) {
        addGroupWrite(fd);
        noteFileOp({FileOp::Create, path, {}, 0, {}});
    }
    if (created)
        *created = made;
    // The descriptor appends by itself (O_APPEND); asked to append too, Qt would seek to the
    // end first, which a pipe in place of a log refuses.
    return adopt(path, fd, QIODevice::WriteOnly, why);
#else
    const bool existed = QFileInfo::exists(path);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (why)
            *why = file->errorString();
        return nullptr;
    }
    if (created)
        *created = !existed;
    return file;
#endif
}

std::unique_ptr<QFile> openReadNoFollow(const QString& path, QString* why) {
#if defined(Q_OS_UNIX)
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (why)
            *why = systemError(path);
        return nullptr;
    }
    return adopt(path, fd, QIODevice::ReadOnly, why);
#else
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        if (why)
            *why = file->errorString();
        return nullptr;
    }
    return file;
#endif
}

bool truncateNoFollow(const QString& path, qint64 size) {
#if defined(Q_OS_UNIX)
    // Not blocking: a pipe in place of the file, with nobody reading, would hold the open.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool cut =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    return cut;
#else
    return QFile::resize(path, size);
#endif
}

bool replaceFileDurably(const QString& path, const QByteArray& bytes, QString* why) {
    const QString folder = QFileInfo(path).absolutePath();
#if defined(Q_OS_UNIX)
    // A name of its own beside the file: created here (O_EXCL), so nobody's link.
    QString temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = QStringLiteral("%1/.%2.%3.tmp")
                        .arg(folder, QFileInfo(path).fileName())
                        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        fd = ::open(QFile::encodeName(temporary).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (why)
            *why = systemError(folder);
        return false;
    }
    noteFileOp({FileOp::Create, temporary, {}, 0, {}});
    addGroupWrite(fd);
    const auto fail = [&](const QString& where) {
        if (why)
            *why = systemError(where);
        ::close(fd);
        ::unlink(QFile::encodeName(temporary).constData());
        noteFileOp({FileOp::Remove, temporary, {}, 0, {}});
        return false;
    };
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(temporary);
        noteFileOp({FileOp::Write, temporary, {}, written, bytes.mid(written, n)});
        written += n;
    }
    if (!syncDataToDisk(fd))
        return fail(temporary);
    noteFileOp({FileOp::Sync, temporary, {}, 0, {}});
    if (::close(fd) != 0) {
        fd = -1;
        if (why)
            *why = systemError(temporary);
        ::unlink(QFile::encodeName(temporary).constData());
        return false;
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) !=
        0) {
        if (why)
            *why = systemError(path);
        ::unlink(QFile::encodeName(temporary).constData());
        noteFileOp({FileOp::Remove, temporary, {}, 0, {}});
        return false;
    }
    noteFileOp({FileOp::Rename, temporary, path, 0, {}});
#else
    QFile out(path + QStringLiteral(".tmp"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() ||
        !out.flush() || !syncToDisk(out)) {
        if (why)
            *why = out.errorString();
        out.remove();
        return false;
    }
    out.close();
    QFile::remove(path);
    if (!out.rename(path)) {
        if (why)
            *why = out.errorString();
        return false;
    }
#endif
    if (!syncFolder(folder)) {
        if (why)
            *why = QStringLiteral("%1: the folder could not be synced")
                       .arg(QDir::toNativeSeparators(folder));
        return false;
    }
    noteFileOp({FileOp::SyncFolder, folder, {}, 0, {}});
    return true;
}

bool pathNamesOpenFile(const QFileDevice& file, const QString& path) {
#ifdef Q_OS_UNIX
    struct stat open {};
    struct stat named {};
    if (::fstat(file.handle(), &open) != 0 ||
        ::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#else
    Q_UNUSED(file);
    return QFile::exists(path);
#endif
}
