// orvane-admin checks: the counter's check counts for the laboratory's quality record, as CSV
// (one row per check) or as one printable HTML page with the bench's chart and trend messages.
#include "AdminCommands.h"

#include "bath/CheckChart.h"
#include "settings/InstallConfig.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

namespace {

constexpr const char* kUsage =
    "usage: orvane-admin checks [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--folder DIR] "
    "(--csv | --html FILE)\n"
    "  the check counts of PC_STD_Passed.csv and PC_STD_Error.csv from --since to --until\n"
    "  (both days included; the last 30 days by default) in DIR (the configured log folder by\n"
    "  default): --csv prints one row per check, --html writes a page with the chart\n";

struct ChecksOptions {
    QDate since;
    QDate until;
    QString folder;
    bool folderGiven = false;
    bool csv = false;
    QString html;
};

// Exit code when the options cannot be used (2), -1 to go on, 0 after --help.
int parseOptions(const QStringList& args, ChecksOptions& options, QTextStream& out,
                 QTextStream& err) {
    const QString usage = QString::fromLatin1(kUsage);
    if (asksForHelp(args))
        return showUsage(out, usage);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const bool takesValue = arg == QLatin1String("--since") ||
                                arg == QLatin1String("--until") ||
                                arg == QLatin1String("--folder") || arg == QLatin1String("--html");
        if (takesValue && i + 1 >= args.size())
            return refuseUsage(err, usage, QStringLiteral("%1 needs a value").arg(arg));
        if (arg == QLatin1String("--since") || arg == QLatin1String("--until")) {
            const QString text = args.at(++i);
            const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            if (!date.isValid())
                return refuseUsage(
                    err, usage,
                    QStringLiteral("%1 wants a date as YYYY-MM-DD, not \"%2\"").arg(arg, text));
            (arg == QLatin1String("--since") ? options.since : options.until) = date;
        } else if (arg == QLatin1String("--folder")) {
            options.folder = args.at(++i);
            options.folderGiven = true;
        } else if (arg == QLatin1String("--csv")) {
            options.csv = true;
        } else if (arg == QLatin1String("--html")) {
            options.html = args.at(++i);
        } else {
            return refuseUsage(err, usage,
                               QStringLiteral("unknown option or argument \"%1\"").arg(arg));
        }
    }
    if (options.csv == !options.html.isEmpty())
        return refuseUsage(err, usage, QStringLiteral("give one of --csv and --html FILE"));
    if (options.since.isValid() && options.until.isValid() && options.since > options.until)
        return refuseUsage(err, usage, QStringLiteral("--since is after --until"));
    return -1;
}

} // namespace

int runChecksCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    ChecksOptions options;
    if (const int code = parseOptions(args, options, out, err); code >= 0)
        return code;

    QString configError;
    const InstallConfig config = InstallConfig::load(adminConfigOption(), &configError);
    if (!configError.isEmpty())
        err << "orvane-admin checks: " << configError << "\n";
    const BenchFolders folders = benchFolders(config);
    const QString folder = options.folderGiven ? options.folder : folders.logs;
    // The check limits as the bench reads them; without settings.txt the bench's defaults.
    SettingsCollection settings;
    Load_Settings_File(folders.working, settings);
    const PcSettings pc = Load_PC_Settings(settings);

    const QDateTime now = QDateTime::currentDateTime();
    const QDate until = options.until.isValid() ? options.until : now.date();
    const QDate since =
        options.since.isValid() ? options.since : until.addDays(1 - kCheckChartDays);
    if (since > until)
        return refuseUsage(err, QString::fromLatin1(kUsage),
                           QStringLiteral("--since is after --until"));
    const QDateTime from(since, QTime(0, 0));
    const QDateTime to(until.addDays(1), QTime(0, 0));
    // Rules are judged at the end of the period, or now when that is earlier.
    const CheckOverview overview = checkOverview(folder, pc, from, to, std::min(now, to));
    for (const QString& file : overview.read.unreadableFiles)
        err << "orvane-admin checks: cannot read " << file << "\n";
    if (overview.read.skippedLines > 0)
        err << "orvane-admin checks: " << countOf(overview.read.skippedLines, "line", "lines")
            << (overview.read.skippedLines == 1 ? " could not be read as a check count and was"
                                                : " could not be read as check counts and were")
            << " skipped\n";

    if (options.csv) {
        out << checkRecordsCsv(overview.read.records);
        return overview.read.unreadableFiles.isEmpty() ? 0 : 1;
    }
    QSaveFile page(options.html);
    if (!page.open(QIODevice::WriteOnly)) {
        err << "orvane-admin checks: cannot write " << options.html << ": " << page.errorString()
            << "\n";
        return 1;
    }
    // The page names the bench by its counter's instrument id, not by a folder of its PC.
    const QString instrumentId =
        settings.value(QStringLiteral("INSTRUMENT_ID")).value_or(QString());
    page.write(
        checkReportHtml(overview.read, overview.findings, overview.chart, instrumentId).toUtf8());
    if (!page.commit()) {
        err << "orvane-admin checks: cannot write " << options.html << ": " << page.errorString()
            << "\n";
        return 1;
    }
    out << "orvane-admin checks: "
        << countOf(qsizetype(overview.read.records.size()), "check", "checks") << " from " << folder
        << " written to " << options.html << "\n";
    for (const CheckFinding& finding : overview.findings)
        out << "  " << finding.message << "\n";
    return overview.read.unreadableFiles.isEmpty() ? 0 : 1;
}
