// What the commands of orvane-admin share: the --config option and the usage answers.

#include "AdminCommands.h"

namespace {

// A function-local static, so there is one path for the whole process, shared by the getter and
// the setter below. It is created on first use, so no order of static initialisation matters;
// until setAdminConfigOption runs, the getter returns an empty string.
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

// The two words are looked for anywhere in args and must match exactly. So "--help" given after
// other options still counts, but "--help=x" does not.
bool asksForHelp(const QStringList& args) {
    return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

// Exit code 0: asking for the usage is a success, not an error.
int showUsage(QTextStream& out, const QString& usage) {
    out << usage;
    out.flush();
    return 0;
}

// Exit code 2 marks a refused command line. It differs from the 0 of showUsage and from the 1 that
// check returns when an item failed.
int refuseUsage(QTextStream& err, const QString& usage, const QString& why) {
    err << "orvane-admin: " << why << "\n" << usage;
    err.flush();
    return 2;
}

// Returns false without moving *at when no word follows. Otherwise *at always moves to the value
// word, even when that word is not a number or is out of range, so the caller skips it either way.
// Example: args {"--n","70"}, *at 0, range 1..60: *at becomes 1, *value 70, and the result is
// false.
bool optionNumber(const QStringList& args, qsizetype* at, qint64 low, qint64 high, qint64* value) {
    if (*at + 1 >= args.size())
        return false;
    bool ok = false;
    *value = args.at(++*at).toLongLong(&ok);
    return ok && *value >= low && *value <= high;
}

QString serialPortHint(const PortAccess& a) {
    const QString shown = QStringLiteral("%1:%2 %3")
                              .arg(a.owner, a.group)
                              .arg(a.mode & 07777, 4, 8, QLatin1Char('0'));
    const QString join = QStringLiteral("adduser %1 %2, then log in again");
    // Both group bits, read (040) and write (020), are needed to open the port read-write. A port
    // with mode 0640 fails this test, and 0660 passes it.
    const bool groupMayOpen = (a.mode & 060) == 060;
    if (groupMayOpen && !a.groupIsRoot) {
        if (!a.userInGroup)
            return QStringLiteral("add %1 to the group %2 that owns the port (%3)")
                .arg(a.user, a.group, join.arg(a.user, a.group));
        return QStringLiteral("%1 is in the group %2 already; the port is %3: check whether "
                              "another program holds it (fuser %4), and its owner and mode (a udev "
                              "rule may set them)")
            .arg(a.user, a.group, shown, a.port);
    }
    // The port must be opened to a group the user may join: its own when that is an ordinary
    // group, else dialout, the serial ports' group.
    const QString group = a.groupIsRoot ? QStringLiteral("dialout") : a.group;
    // With a root-group port, what counts is membership of dialout, the group the hint says to
    // give the port.
    const bool member = a.groupIsRoot ? a.userInDialout : a.userInGroup;
    QString hint =
        a.groupIsRoot
            ? QStringLiteral("the port is %1 and its group root must never be joined: give it the "
                             "group dialout and mode 0660 with a udev rule (GROUP=\"dialout\", "
                             "MODE=\"0660\"; until the next boot: chgrp dialout %2; chmod 0660 %2)")
                  .arg(shown, a.port)
            : QStringLiteral("the port is %1, which only its owner may open: no group helps until "
                             "its mode lets the group read and write, with a udev rule "
                             "(MODE=\"0660\"; until the next boot: chmod g+rw %2)")
                  .arg(shown, a.port);
    // The join advice is added only when the user is not yet in the group the hint names. So a
    // dialout member with a root-group port is told only how to change the port.
    if (!member)
        hint += QStringLiteral(", and %1 must be in the group %2 (%3)")
                    .arg(a.user, group, join.arg(a.user, group));
    return hint;
}
