// orvane-admin lims: runs one statement through the bench's own statement runner against the
// configured LIMS (or the embedded one), seeds the demo laboratory, prints the journal, backs
// the embedded LIMS file up and restores it.
#include "AdminCommands.h"
#include "db/ConnectionString.h"

#include "db/ConnectionString.h"
#include "db/Database.h"
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "lims/LimsBackup.h"
#include "lims/LimsConnectors.h"
#include "lims/ScaleSeed.h"
#include "seams/AppContext.h"
#include "seams/Dialogs.h"
#include "settings/InstallConfig.h"

#include <QDateTime>
#include <QFileInfo>
#include <memory>
#include <optional>

namespace {

// Alerts go to standard error, as the bench would show them; nothing is asked.
class StderrDialogs : public Dialogs {
public:
    explicit StderrDialogs(QTextStream& err) : m_err(err) {}
    void alert(const QString& message) override {
        ++alerts;
        m_err << message.trimmed() << "\n";
        m_err.flush();
    }
    int yesNo(const QString&, int, int) override { return AnswerClosed; }
    void setWaitBox(const QString&) override {}
    bool waitBoxVisible() const override { return false; }
    KeyInputResult keyInput(const QString&, const QString&) override { return {}; }
    QString toolbox() override { return QString(); }

    int alerts = 0;

private:
    QTextStream& m_err;
};

QString cellText(const QVariant& value) {
    if (value.isNull())
        return QStringLiteral("NULL");
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return value.toString();
}

QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void printRows(ResultSet rs, bool csv, QTextStream& out) {
    const QStringList columns = rs.columns();
    QVector<QStringList> rows;
    for (rs.moveFirst(); !rs.atEnd(); rs.moveNext()) {
        QStringList row;
        for (int c = 0; c < columns.size(); ++c)
            row.append(cellText(rs.value(c)));
        rows.append(row);
    }
    if (csv) {
        QStringList header;
        for (const QString& c : columns)
            header.append(csvField(c));
        out << header.join(QLatin1Char(',')) << "\n";
        for (const QStringList& row : rows) {
            QStringList fields;
            for (const QString& f : row)
                fields.append(csvField(f));
            out << fields.join(QLatin1Char(',')) << "\n";
        }
        return;
    }
    QVector<qsizetype> widths;
    for (const QString& c : columns)
        widths.append(c.size());
    for (const QStringList& row : rows)
        for (int c = 0; c < row.size(); ++c)
            widths[c] = qMax(widths[c], row.at(c).size());
    const auto line = [&](const QStringList& cells) {
        QStringList padded;
        for (int c = 0; c < cells.size(); ++c)
            padded.append(cells.at(c).leftJustified(widths.at(c)));
        out << padded.join(QStringLiteral(" | ")).trimmed() << "\n";
    };
    line(columns);
    QStringList rule;
    for (qsizetype w : widths)
        rule.append(QString(w, QLatin1Char('-')));
    out << rule.join(QStringLiteral("-+-")) << "\n";
    for (const QStringList& row : rows)
        line(row);
    out << "(" << rows.size() << (rows.size() == 1 ? " row)" : " rows)") << "\n";
}

QString describeConnection(const QString& connectionString) {
    QString path;
    if (isEmbeddedConnection(connectionString, &path))
        return QStringLiteral("embedded LIMS %1").arg(path);
    if (connstr::isMalformed(connectionString))
        return InstallConfig::maskedConnectionString(connectionString) +
               QStringLiteral(" (malformed connection string: it cannot be read unambiguously, "
                              "so nothing past its driver is shown)");
    return InstallConfig::maskedConnectionString(connectionString);
}

const char* const kExecUsage =
    "usage: orvane-admin lims exec \"STATEMENT\" [--csv]\n"
    "Runs one statement through the bench's own statement runner against the configured LIMS\n"
    "(or the embedded one) and prints its rows. Exit 1 when the LIMS refused it, 4 when the\n"
    "link broke after it was sent (it may have run).\n"
    "  --csv  rows as comma-separated values\n";

int limsExec(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QString::fromLatin1(kExecUsage);
    if (asksForHelp(args))
        return showUsage(out, usage);
    bool csv = false;
    QStringList statementParts;
    for (const QString& a : args) {
        if (a == QLatin1String("--csv"))
            csv = true;
        else if (a.startsWith(QLatin1Char('-')) && !a.contains(QLatin1Char(' ')))
            return refuseUsage(err, usage, QStringLiteral("unknown option '%1'").arg(a));
        else
            statementParts.append(a);
    }
    const QString sql = statementParts.join(QLatin1Char(' ')).trimmed();
    if (sql.isEmpty())
        return refuseUsage(err, usage, QStringLiteral("no statement given"));
    AppContext ctx;
    ctx.setConfig(InstallConfig::load());
    auto dialogs = std::make_shared<StderrDialogs>(err);
    ctx.setDialogs(dialogs);
    ctx.setConnector(makeLimsConnector());
    err << "LIMS: " << describeConnection(ctx.limsConnection()) << "\n";
    err.flush();
    const StatementOutcome outcome = ctx.db().runStatement(sql, true);
    ResultSet rs = outcome.rows;
    if (outcome.outcomeUnknown())
        return 4; // the link broke after the statement was sent: it may have run
    if (dialogs->alerts > 0)
        return 1;
    if (rs.hasColumns())
        printRows(rs, csv, out);
    else
        out << "The statement ran; it answered no rows.\n";
    return 0;
}

const char* const kSeedUsage =
    "usage: orvane-admin lims seed [--force] [--scale N]\n"
    "Lays out the demo laboratory in the embedded LIMS file of the installation file\n"
    "(lims.embedded_database), creating the file when missing. A file that holds data is kept\n"
    "unless --force is given.\n"
    "  --force    replace the data of an existing file with the demo laboratory\n"
    "  --scale N  add N outstanding tests and ten history rows each (1 to 1000000)\n";

int limsSeed(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QString::fromLatin1(kSeedUsage);
    if (asksForHelp(args))
        return showUsage(out, usage);
    bool force = false;
    // --scale N adds N outstanding tests and ten history rows for each (a laboratory's year).
    std::optional<ScaleSize> scale;
    for (qsizetype i = 0; i < args.size(); ++i) {
        qint64 tests = 0;
        if (args.at(i) == QLatin1String("--force"))
            force = true;
        else if (args.at(i) != QLatin1String("--scale"))
            return refuseUsage(err, usage,
                               QStringLiteral("unknown option or argument '%1'").arg(args.at(i)));
        else if (optionNumber(args, &i, 1, 1000000, &tests))
            scale = ScaleSize{int(tests), int(tests) * 10};
        else
            return refuseUsage(err, usage,
                               QStringLiteral("--scale needs a number of outstanding tests from 1 "
                                              "to 1000000"));
    }
    const InstallConfig config = InstallConfig::load();
    QString message;
    const bool ok = scale ? seedScaleLims(config.embeddedDatabase(), force, *scale, &message)
                          : seedDemoLims(config.embeddedDatabase(), force, &message);
    (ok ? out : err) << message << "\n";
    if (ok) {
        QStringList technicians;
        for (int i = 0; i < kDemoTechnicianCount; ++i) {
            const DemoTechnician& t = kDemoTechnicians[i];
            if (!t.dismissed)
                technicians.append(QStringLiteral("%1 %2 (%3)")
                                       .arg(QLatin1String(t.firstName), QLatin1String(t.lastName),
                                            QLatin1String(t.password)));
        }
        out << "Demo technicians (password): " << technicians.join(QStringLiteral(", ")) << "\n";
    }
    return ok ? 0 : 1;
}

const char* const kJournalUsage =
    "usage: orvane-admin lims journal [--limit N] [--csv]\n"
    "Prints the newest statements the embedded LIMS received, with their errors.\n"
    "  --limit N  how many (1 to 100000, default 50)\n"
    "  --csv      rows as comma-separated values\n";

int limsJournal(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QString::fromLatin1(kJournalUsage);
    if (asksForHelp(args))
        return showUsage(out, usage);
    int limit = 50;
    bool csv = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        qint64 number = 0;
        if (args.at(i) == QLatin1String("--csv"))
            csv = true;
        else if (args.at(i) != QLatin1String("--limit"))
            return refuseUsage(err, usage,
                               QStringLiteral("unknown option or argument '%1'").arg(args.at(i)));
        else if (optionNumber(args, &i, 1, 100000, &number))
            limit = int(number);
        else
            return refuseUsage(err, usage,
                               QStringLiteral("--limit needs a number from 1 to 100000"));
    }
    const InstallConfig config = InstallConfig::load();
    const QString path = config.embeddedDatabase();
    if (!path.startsWith(QLatin1String("file:")) && !QFileInfo::exists(path)) {
        err << "There is no embedded LIMS database at '" << path << "'.\n";
        return 1;
    }
    EmbeddedLims lims(path);
    StatementOutcome journal = lims.journal(limit);
    if (!journal.errors.isEmpty()) {
        for (const DbError& e : journal.errors)
            err << "Error[" << e.number << "] " << e.description << "\n";
        return 1;
    }
    printRows(journal.rows, csv, out);
    return 0;
}

const char* const kBackupUsage =
    "usage: orvane-admin lims backup FILE [--force]\n"
    "Copies the embedded LIMS file into FILE while benches go on using it: one consistent\n"
    "snapshot through SQLite's online backup, checked before it takes FILE's name. Never copy\n"
    "the LIMS file itself with cp while a bench or the training LIMS server runs.\n"
    "  --force  replace FILE when it exists\n";

int limsBackup(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QString::fromLatin1(kBackupUsage);
    if (asksForHelp(args))
        return showUsage(out, usage);
    bool force = false;
    QStringList files;
    for (const QString& a : args) {
        if (a == QLatin1String("--force"))
            force = true;
        else if (a.startsWith(QLatin1Char('-')))
            return refuseUsage(err, usage, QStringLiteral("unknown option '%1'").arg(a));
        else
            files.append(a);
    }
    if (files.size() != 1)
        return refuseUsage(err, usage, QStringLiteral("name one FILE for the copy"));
    const InstallConfig config = InstallConfig::load();
    QString message;
    const bool ok = backupEmbeddedLims(config.embeddedDatabase(), files.first(), force, &message);
    (ok ? out : err) << message << "\n";
    return ok ? 0 : 1;
}

const char* const kRestoreUsage =
    "usage: orvane-admin lims restore FILE\n"
    "Replaces the laboratory in the embedded LIMS file with the copy in FILE (made by\n"
    "\"orvane-admin lims backup\"). The copy is checked first (integrity, schema version); the\n"
    "restore is refused while a bench or the training LIMS server has the file open: end them\n"
    "first. The file keeps its name, owner and mode. Exit 1 when nothing was restored.\n";

int limsRestore(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QString::fromLatin1(kRestoreUsage);
    if (asksForHelp(args))
        return showUsage(out, usage);
    for (const QString& a : args)
        if (a.startsWith(QLatin1Char('-')))
            return refuseUsage(err, usage, QStringLiteral("unknown option '%1'").arg(a));
    if (args.size() != 1)
        return refuseUsage(err, usage, QStringLiteral("name one FILE to restore from"));
    const InstallConfig config = InstallConfig::load();
    const QString path = config.embeddedDatabase();
    if (path.startsWith(QLatin1String("file:"))) {
        err << "A restore needs lims.embedded_database to name a file, not a URI.\n";
        return 1;
    }
    QString message;
    const LimsRestore result = restoreEmbeddedLims(path, args.first(), &message);
    (result == LimsRestore::Restored ? out : err) << message << "\n";
    return result == LimsRestore::Restored ? 0 : 1;
}

const char* const kLimsUsage =
    "usage: orvane-admin lims SUBCOMMAND [OPTIONS]\n"
    "  orvane-admin lims exec \"STATEMENT\" [--csv]      one statement against the LIMS\n"
    "  orvane-admin lims seed [--force] [--scale N]     the demo laboratory (embedded LIMS)\n"
    "  orvane-admin lims journal [--limit N] [--csv]    the embedded LIMS's journal\n"
    "  orvane-admin lims backup FILE [--force]          a consistent copy, benches running\n"
    "  orvane-admin lims restore FILE                   back from a copy, no bench running\n"
    "\"orvane-admin lims SUBCOMMAND --help\" shows a subcommand's usage.\n";

int limsCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    if (sub == QLatin1String("exec"))
        return limsExec(rest, out, err);
    if (sub == QLatin1String("seed"))
        return limsSeed(rest, out, err);
    if (sub == QLatin1String("journal"))
        return limsJournal(rest, out, err);
    if (sub == QLatin1String("backup"))
        return limsBackup(rest, out, err);
    if (sub == QLatin1String("restore"))
        return limsRestore(rest, out, err);
    const QString usage = QString::fromLatin1(kLimsUsage);
    if (sub == QLatin1String("--help") || sub == QLatin1String("-h"))
        return showUsage(out, usage);
    return refuseUsage(err, usage,
                       sub.isEmpty()
                           ? QStringLiteral("no subcommand given")
                           : QStringLiteral("unknown subcommand or option '%1'").arg(sub));
}

} // namespace

int runLimsCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    return limsCommand(args, out, err);
}
