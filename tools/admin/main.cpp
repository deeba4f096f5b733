/*
 * Runs orvane-admin by handing its arguments to one subcommand. main pins the time zone and sets
 * up the Qt application. It takes the first "--config" option out of the arguments, wherever it
 * stands, and passes it on both through setAdminConfigOption and the ORVANE_CONFIG environment
 * variable. It then answers a lone --version, or looks up the first remaining argument in
 * kCommands and calls that command's run function with the arguments after it. kCommands drives
 * both the lookup and the usage text, so a new entry needs no other change here.
 */
#include "AdminCommands.h"

#include "BuildInfo.h"
#include "seams/Clock.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// One command: name is matched exactly against the first argument, summary is its usage line, and
// run gets the arguments after the name and returns the exit status.
struct Entry {
    const char* name;
    const char* summary;
    int (*run)(const QStringList& args, QTextStream& out, QTextStream& err);
};

// Every command of the tool, in the order the usage lists them.
const Entry kCommands[] = {
    {"check", "check [--json] [--counter-wait SECONDS]   what is wrong with this bench",
     runCheckCommand},
    {"checks",
     "checks [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--folder DIR] (--csv | --html FILE)   "
     "the counter's check counts",
     runChecksCommand},
    {"code", "code [--diluted] \"REPORT LINE\" | --file FILE | -   codes counter reports",
     runCodeCommand},
    {"lims", "lims exec|seed|journal|backup|restore ...   the LIMS (orvane-admin lims --help)",
     runLimsCommand},
};

// Linear, case-sensitive search; nullptr when no entry matches.
const Entry* findCommand(const QString& name) {
    for (const Entry& entry : kCommands)
        if (name == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

// The command lines come from kCommands in table order, so the usage always lists every entry.
QString toolUsage() {
    QString text = QStringLiteral("usage: orvane-admin [--config FILE] COMMAND [OPTIONS]\n"
                                  "Lab IT's tool for an Orvane bench. Commands:\n");
    for (const Entry& entry : kCommands)
        text += QStringLiteral("  orvane-admin %1\n").arg(QLatin1String(entry.summary));
    text += QStringLiteral("  orvane-admin --version\n"
                           "--config FILE names the installation file, as for the bench. "
                           "\"orvane-admin COMMAND --help\" shows a command's usage.\n");
    return text;
}

} // namespace

int main(int argc, char** argv) {
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-admin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Drop the program name so args.first() is the command or an option.
    QStringList args = app.arguments().mid(1);
    // "--config FILE" anywhere names the installation file for every command, as it does for
    // the bench; the commands find it the way the bench does, through ORVANE_CONFIG.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        QString path;
        if (arg == QLatin1String("--config") || arg == QLatin1String("-c")) {
            // "--config" as the last argument has no file to take, so the tool exits with status 2
            // before any command runs.
            if (i + 1 >= args.size()) {
                err << "orvane-admin: --config needs a file\n";
                return 2;
            }
            path = args.at(i + 1);
            // Both option and value are removed, so the command never sees them.
            args.remove(i, 2);
        } else if (arg.startsWith(QLatin1String("--config="))) {
            path = arg.mid(9);
            args.remove(i, 1);
        } else {
            continue;
        }
        setAdminConfigOption(path);
        qputenv("ORVANE_CONFIG", QFile::encodeName(path));
        // Only the first --config is taken; any later one stays in args and reaches the command as
        // an ordinary argument.
        break;
    }
    // --version counts only as the sole argument; "--version x" goes to the lookup and is refused
    // as an unknown command.
    if (args.size() == 1 && args.first() == QLatin1String("--version")) {
        out << "orvane-admin " ORVANE_VERSION "\n";
        return 0;
    }
    const Entry* command = args.isEmpty() ? nullptr : findCommand(args.first());
    if (!command) {
        // --help or -h is honoured only in first place; anywhere else it belongs to the command.
        if (!args.isEmpty() && (args.first() == QLatin1String("--help") || args.first() == "-h"))
            return showUsage(out, toolUsage());
        return refuseUsage(
            err, toolUsage(),
            args.isEmpty() ? QStringLiteral("no command given")
                           : QStringLiteral("unknown command or option '%1'").arg(args.first()));
    }
    // The command sees only its own options, without its name.
    args.removeFirst();
    return command->run(args, out, err);
}
