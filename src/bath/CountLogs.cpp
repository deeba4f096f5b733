#include "bath/CountLogs.h"

#include "db/LogFile.h"
#include "seams/AppContext.h"
#include "seams/Messages.h"

#include <QDir>

namespace {

bool appendLogLine(AppContext& ctx, const QString& fileName, const QString& line,
                   const QString& folder) {
    if (ctx.debugMode() || line.isEmpty())
        return false;
    const QString path = countLogPath(fileName, folder);
    FileWriter& writer = ctx.files();
    std::unique_ptr<QIODevice> file = Open_Log_File(writer, path, QString());
    if (!file) {
        Show_Alert(ctx, QString::fromLatin1(kLogFileError));
        return false;
    }
    // A line that cannot be written whole is taken back out, so that the next line does not
    // run on from a fragment and earlier lines stay as they were.
    const qint64 sizeBefore = file->size();
    const QByteArray bytes = countLogBytes(line);
    const bool written = file->write(bytes) == bytes.size() && writer.sync(*file);
    if (!written) {
        // Closed first: the device's own buffer may still hold the bytes that did not fit.
        file->close();
        writer.resize(path, sizeBefore);
        Show_Alert(ctx, QString::fromLatin1(kLogFileError));
        return false;
    }
    file->close();
    return true;
}

} // namespace

QString countLogPath(const QString& fileName, const QString& folder) {
    return folder.isEmpty() ? fileName : QDir(folder).filePath(fileName);
}

QByteArray countLogBytes(const QString& line) {
    return line.toLatin1() + "\r\n";
}

bool Write_Active_Log(AppContext& ctx, const QString& line, const QString& folder) {
    return appendLogLine(ctx, QString::fromLatin1(kActiveLogFile), line, folder);
}

bool Write_Standard_Log(AppContext& ctx, bool passed, const QString& line, const QString& folder) {
    return appendLogLine(
        ctx, QString::fromLatin1(passed ? kStandardPassedLogFile : kStandardErrorLogFile), line,
        folder);
}
