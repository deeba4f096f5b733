#pragma once

#include <QFile>
#include <QString>
#include <optional>

// Opens a log file for appending. A file that does not exist yet is created, and the header
// line, when given, is written as its first line. False when the file can be neither opened
// nor created.
bool Open_Log_File(QFile& file, const QString& path, const std::optional<QString>& headerLine);
