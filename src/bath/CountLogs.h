#pragma once

// The count logs: comma-separated files of the counter's records. "PC_Active.csv" receives
// every record handed to process_data; check counts also go to "PC_STD_Passed.csv" or
// "PC_STD_Error.csv" by outcome.

#include <QByteArray>
#include <QString>

class AppContext;

inline constexpr const char* kActiveLogFile = "PC_Active.csv";
inline constexpr const char* kStandardPassedLogFile = "PC_STD_Passed.csv";
inline constexpr const char* kStandardErrorLogFile = "PC_STD_Error.csv";
inline constexpr const char* kLogFileError = "Could not create PC active log file";

// Appends one record line (ended with CR LF) to a log in folder ("" = the program's current
// folder). A new file starts with an empty line. Each call opens, writes, flushes to disk and
// closes, so the line is on disk when it returns. Nothing happens for an empty line or in debug
// mode. When the file can be neither opened nor created, or the line cannot be written (a full
// disk), the alert "Could not create PC active log file" is shown, no part of the line is left
// in the file (earlier lines stay as they were), and false is returned; the count goes on.
// Where a log of that name lies in folder ("" = the program's current folder), and the bytes
// one record line adds to it.
QString countLogPath(const QString& fileName, const QString& folder);
QByteArray countLogBytes(const QString& line);

bool Write_Active_Log(AppContext& ctx, const QString& line, const QString& folder = QString());
bool Write_Standard_Log(AppContext& ctx, bool passed, const QString& line,
                        const QString& folder = QString());
