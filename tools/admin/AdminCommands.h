#pragma once

#include <QDir>
#include <QStringList>
#include <QTextStream>

// The commands of orvane-admin (main.cpp lists them): each gets the words after its name and
// the output streams, and returns the process exit code.
int runCheckCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int runCodeCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int runChecksCommand(const QStringList& args, QTextStream& out, QTextStream& err);
int runLimsCommand(const QStringList& args, QTextStream& out, QTextStream& err);

// The installation file named by --config on the command line, "" when none was.
const QString& adminConfigOption();

class InstallConfig;

// The folders the bench uses, chosen as its test window chooses them.
struct BenchFolders {
    QString working;  // settings.txt
    QString pictures; // button pictures
    QString logs;     // count logs
};
BenchFolders benchFolders(const InstallConfig& config,
                          const QString& current = QDir::currentPath());
