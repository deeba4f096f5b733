#include "db/LogFile.h"

std::unique_ptr<QIODevice> Open_Log_File(FileWriter& writer, const QString& path,
                                         const std::optional<QString>& headerLine) {
    bool existed = false;
    std::unique_ptr<QIODevice> device = writer.openAppend(path, &existed);
    if (!device)
        return nullptr;
    if (!existed && headerLine) {
        const QByteArray header = headerLine->toLocal8Bit() + "\r\n";
        if (device->write(header) != header.size())
            return nullptr;
    }
    return device;
}
