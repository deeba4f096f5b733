#include "db/FileWriter.h"

#include "db/FileSync.h"
#include "db/GroupShare.h"

#include <QFile>
#include <QFileInfo>

std::unique_ptr<QIODevice> DiskFileWriter::openAppend(const QString& path, bool* existed) {
    if (existed)
        *existed = QFileInfo::exists(path);
    auto file = std::make_unique<QFile>(path);
    const bool created = !QFileInfo::exists(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return nullptr;
    // Every bench's user of the shared log folder appends to the same logs.
    if (created)
        addGroupWrite(file->handle());
    return file;
}

bool DiskFileWriter::sync(QIODevice& device) {
    auto* file = qobject_cast<QFileDevice*>(&device);
    if (!file)
        return false;
    return file->flush() && syncToDisk(*file);
}

bool DiskFileWriter::resize(const QString& path, qint64 size) {
    return QFile::resize(path, size);
}
