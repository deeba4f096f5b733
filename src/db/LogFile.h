#pragma once

#include "db/FileWriter.h"

#include <QIODevice>
#include <QString>
#include <memory>
#include <optional>

// Opens a log file for appending through the writer. A file that does not exist yet is
// created, and the header line, when given, is written as its first line. Null when the file
// can be neither opened nor created, or its header cannot be written. A file whose last line was
// cut short (a power cut in the middle of a line) gets a line end first, so that the next line
// is never run into the fragment.
std::unique_ptr<QIODevice> Open_Log_File(FileWriter& writer, const QString& path,
                                         const std::optional<QString>& headerLine);
