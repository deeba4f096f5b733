#include "db/LogFile.h"

#include "db/SafeFiles.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool endsMidLine(const QString& path) {
    // Only a plain file: opening a pipe to read could wait for its writer.
    if (!QFileInfo(path).isFile())
        return false;
    std::unique_ptr<QFile> file = openReadNoFollow(path);
    if (!file || file->size() == 0 || !file->seek(file->size() - 1))
        return false;
    char last = '\n';
    return file->read(&last, 1) == 1 && last != '\n';
}

} // namespace

std::unique_ptr<QIODevice> Open_Log_File(FileWriter& writer, const QString& path,
                                         const std::optional<QString>& headerLine) {
    bool existed = false;
    std::unique_ptr<QIODevice> device = writer.openAppend(path, &existed);
    if (!device)
        return nullptr;
    // A last line the power cut short stays on its own: the next line starts a line anew.
    if (existed && endsMidLine(path)) {
        if (device->write("\r\n", 2) != 2)
            return nullptr;
    }
    if (!existed && headerLine) {
        const QByteArray header = headerLine->toLocal8Bit() + "\r\n";
        if (device->write(header) != header.size())
            return nullptr;
    }
    return device;
}
