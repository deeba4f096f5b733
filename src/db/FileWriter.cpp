#include "db/FileWriter.h"

#include "db/FileSync.h"
#include "db/SafeFiles.h"

#include <QFile>
#include <QFileInfo>

std::unique_ptr<QIODevice> DiskFileWriter::openAppend(const QString& path, bool* existed) {
    // Never through a link planted in the shared folder; a new log is group-writable.
    bool created = false;
    std::unique_ptr<QFile> file = openAppendNoFollow(path, &created);
    if (existed)
        *existed = file ? !created : QFileInfo::exists(path);
    return file;
}

bool DiskFileWriter::sync(QIODevice& device) {
    auto* file = qobject_cast<QFileDevice*>(&device);
    if (!file)
        return false;
    return file->flush() && syncToDisk(*file);
}

bool DiskFileWriter::resize(const QString& path, qint64 size) {
    return truncateNoFollow(path, size);
}
