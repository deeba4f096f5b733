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
void setAdminConfigOption(const QString& path);

// Every command and subcommand answers -h or --help with its usage on standard output and exit
// 0, doing nothing else; an option it does not know, or a word too many, is refused with the
// usage on standard error and exit 2, before anything is done.
bool asksForHelp(const QStringList& args);
int showUsage(QTextStream& out, const QString& usage);
int refuseUsage(QTextStream& err, const QString& usage, const QString& why);
// An option's number: the word after args[*at] (which *at then points to), within low..high.
bool optionNumber(const QStringList& args, qsizetype* at, qint64 low, qint64 high, qint64* value);

class InstallConfig;

// The folders the bench uses, chosen as its test window chooses them.
struct BenchFolders {
    QString working;  // settings.txt
    QString pictures; // button pictures
    QString logs;     // count logs
};
BenchFolders benchFolders(const InstallConfig& config,
                          const QString& current = QDir::currentPath());

// A serial port the user may not open, as check sees it, and what lab IT can do about it.
struct PortAccess {
    QString port;
    QString user;  // who runs the check
    QString owner; // the port's owner, group and mode
    QString group;
    bool groupIsRoot = false;
    unsigned mode = 0;
    bool userInGroup = false;   // of the port's group
    bool userInDialout = false; // of the usual serial-port group
};
// Never advises joining the group root (that would hand the user far more than a port), and
// never a group join alone where the port's mode shuts its group out.
QString serialPortHint(const PortAccess& access);
