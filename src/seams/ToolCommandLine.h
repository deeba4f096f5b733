#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <QTextStream>

// The command line of a tool, read by the rules every Orvane command follows: --help (-h) and
// --version print to standard output and end the tool with status 0, doing nothing else; an
// unknown option, an option without its value or a word the tool does not take prints why and
// the usage to standard error and ends it with status 2.
//
// The parser holds the tool's own options; --help and --version are added here. Returns the
// status to end with, or -1 when the tool goes on with the parsed options.
int parseToolCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                         const QString& tool, QTextStream& out, QTextStream& err);
// The same for the running tool: its own arguments, standard output and standard error.
int parseToolCommandLine(QCommandLineParser& parser, const QString& tool);
