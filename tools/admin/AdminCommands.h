#pragma once

#include <QStringList>
#include <QTextStream>
#include <functional>

// A command of orvane-admin: gets the words after its name and the output streams, returns the
// process exit code.
using AdminCommand =
    std::function<int(const QStringList& args, QTextStream& out, QTextStream& err)>;

// Registers a command under its name; called from a static initialiser in each command file.
bool registerAdminCommand(const QString& name, const QString& usage, AdminCommand command);

// The installation file named by --config on the command line, "" when none was.
const QString& adminConfigOption();
