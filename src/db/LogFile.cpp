#include "db/LogFile.h"

#include <QFileInfo>

bool Open_Log_File(QFile& file, const QString& path, const std::optional<QString>& headerLine) {
    const bool existed = QFileInfo::exists(path);
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (!existed && headerLine) {
        const QByteArray header = headerLine->toLocal8Bit() + "\r\n";
        if (file.write(header) != header.size()) {
            file.close();
            return false;
        }
    }
    return true;
}
