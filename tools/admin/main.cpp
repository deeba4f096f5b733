#include "AdminCommands.h"

#include "BuildInfo.h"

#include <QCoreApplication>
#include <QFile>

namespace {

struct Entry {
    const char* name;
    const char* usage;
    int (*run)(const QStringList& args, QTextStream& out, QTextStream& err);
};

// Every command of the tool, in the order the usage lists them.
const Entry kCommands[] = {
    {"check", "check [--json] [--counter-wait SECONDS]", runCheckCommand},
    {"checks",
     "checks [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--folder DIR] (--csv | --html FILE)",
     runChecksCommand},
    {"code",
     "code [--diluted] \"REPORT LINE\" | --file FILE | -   "
     "codes counter reports as the bench does (exit 1 when one is refused)",
     runCodeCommand},
    {"lims",
     "lims exec \"STATEMENT\" [--csv] | lims seed [--force] [--scale N] | lims journal [--limit N]",
     runLimsCommand},
};

const Entry* findCommand(const QString& name) {
    for (const Entry& entry : kCommands)
        if (name == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

QString& configOption() {
    static QString path;
    return path;
}
} // namespace

const QString& adminConfigOption() {
    return configOption();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-admin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    // "--config FILE" anywhere names the installation file for every command, as it does for
    // the bench; the commands find it the way the bench does, through ORVANE_CONFIG.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        QString path;
        if (arg == QLatin1String("--config") || arg == QLatin1String("-c")) {
            if (i + 1 >= args.size()) {
                err << "orvane-admin: --config needs a file\n";
                return 2;
            }
            path = args.at(i + 1);
            args.remove(i, 2);
        } else if (arg.startsWith(QLatin1String("--config="))) {
            path = arg.mid(9);
            args.remove(i, 1);
        } else {
            continue;
        }
        configOption() = path;
        qputenv("ORVANE_CONFIG", QFile::encodeName(path));
        break;
    }
    if (args.value(0) == QLatin1String("--version")) {
        out << "orvane-admin " ORVANE_VERSION "\n";
        return 0;
    }
    const bool help = args.value(0) == QLatin1String("--help") || args.value(0) == "-h";
    const Entry* command = args.isEmpty() ? nullptr : findCommand(args.first());
    if (!command) {
        (help ? out : err) << "usage: orvane-admin [--config FILE] COMMAND ...\n";
        for (const Entry& entry : kCommands)
            (help ? out : err) << "  orvane-admin " << entry.usage << "\n";
        (help ? out : err) << "  orvane-admin --version\n";
        return help ? 0 : 2;
    }
    args.removeFirst();
    return command->run(args, out, err);
}
