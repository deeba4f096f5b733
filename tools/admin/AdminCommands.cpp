// What the commands of orvane-admin share: the --config option and the usage answers.

#include "AdminCommands.h"

namespace {

QString& configOption() {
    static QString path;
    return path;
}

} // namespace

const QString& adminConfigOption() {
    return configOption();
}

void setAdminConfigOption(const QString& path) {
    configOption() = path;
}

bool asksForHelp(const QStringList& args) {
    return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

int showUsage(QTextStream& out, const QString& usage) {
    out << usage;
    out.flush();
    return 0;
}

int refuseUsage(QTextStream& err, const QString& usage, const QString& why) {
    err << "orvane-admin: " << why << "\n" << usage;
    err.flush();
    return 2;
}

bool optionNumber(const QStringList& args, qsizetype* at, qint64 low, qint64 high, qint64* value) {
    if (*at + 1 >= args.size())
        return false;
    bool ok = false;
    *value = args.at(++*at).toLongLong(&ok);
    return ok && *value >= low && *value <= high;
}
