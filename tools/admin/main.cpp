#include "AdminCommands.h"

#include <QCoreApplication>
#include <QMap>

namespace {
struct Entry {
    QString usage;
    AdminCommand command;
};
QMap<QString, Entry>& registry() {
    static QMap<QString, Entry> commands;
    return commands;
}
} // namespace

bool registerAdminCommand(const QString& name, const QString& usage, AdminCommand command) {
    registry().insert(name, Entry{usage, std::move(command)});
    return true;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || !registry().contains(args.first())) {
        err << "usage: orvane-admin COMMAND ...\n";
        for (const Entry& entry : registry())
            err << "  orvane-admin " << entry.usage << "\n";
        return 2;
    }
    const Entry entry = registry().value(args.takeFirst());
    return entry.command(args, out, err);
}
