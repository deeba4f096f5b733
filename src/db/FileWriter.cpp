#include "db/FileWriter.h"

#include "db/FileSync.h"

#include <QFile>
#include <QFileInfo>

std::unique_ptr<QIODevice> DiskFileWriter::openAppend(const QString& path, bool* existed) {
    if (existed)
        *existed = QFileInfo::exists(path);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        return nullptr;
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
