// orvane-admin lims: runs one statement through the bench's own statement runner against the
// configured LIMS (or the embedded one), seeds the demo laboratory, prints the journal.
#include "AdminCommands.h"
#include "db/ConnectionString.h"

#include "db/ConnectionString.h"
#include "db/Database.h"
#include "lims/DemoSeed.h"
#include "lims/EmbeddedLims.h"
#include "lims/LimsConnectors.h"
#include "lims/ScaleSeed.h"
#include "settings/InstallConfig.h"
#include "shell/AppContext.h"
#include "shell/Dialogs.h"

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

int limsExec(const QStringList& args, QTextStream& out, QTextStream& err) {
    bool csv = false;
    QStringList statementParts;
    for (const QString& a : args) {
        if (a == QLatin1String("--csv"))
            csv = true;
        else
            statementParts.append(a);
    }
    const QString sql = statementParts.join(QLatin1Char(' ')).trimmed();
    if (sql.isEmpty()) {
        err << "usage: orvane-admin lims exec \"STATEMENT\" [--csv]\n";
        return 2;
    }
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

int limsSeed(const QStringList& args, QTextStream& out, QTextStream& err) {
    const bool force = args.contains(QStringLiteral("--force"));
    // --scale N adds N outstanding tests and ten history rows for each (a laboratory's year).
    std::optional<ScaleSize> scale;
    if (const qsizetype at = args.indexOf(QStringLiteral("--scale")); at >= 0) {
        bool ok = false;
        const int tests = args.value(at + 1).toInt(&ok);
        if (!ok || tests < 1 || tests > 1000000) {
            err << "--scale needs a number of outstanding tests from 1 to 1000000.\n";
            return 2;
        }
        scale = ScaleSize{tests, tests * 10};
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

int limsJournal(const QStringList& args, QTextStream& out, QTextStream& err) {
    int limit = 50;
    const qsizetype at = args.indexOf(QStringLiteral("--limit"));
    if (at >= 0 && at + 1 < args.size())
        limit = qMax(1, args.at(at + 1).toInt());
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
    printRows(journal.rows, args.contains(QStringLiteral("--csv")), out);
    return 0;
}

int limsCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    if (sub == QLatin1String("exec"))
        return limsExec(rest, out, err);
    if (sub == QLatin1String("seed"))
        return limsSeed(rest, out, err);
    if (sub == QLatin1String("journal"))
        return limsJournal(rest, out, err);
    err << "usage: orvane-admin lims exec \"STATEMENT\" [--csv] | lims seed [--force] [--scale N] "
           "| "
           "lims journal [--limit N] [--csv]\n";
    return 2;
}

} // namespace

int runLimsCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    return limsCommand(args, out, err);
}
