/*
 * Tests the check-count tooling: reading check reports from the bench's passed and error logs, the
 * trend and overdue rules judged over them, the chart with its SVG, CSV and HTML outputs, and the
 * admin tool's checks command. Helpers build report lines from codes through the counter report
 * formatter, write logs in the bench's layout, and make series of check records an hour apart
 * whose counts follow their codes. Most tests feed such records to checkFindings, checkChart and
 * the report writers and compare rules, messages, placements and text. The last test runs the
 * admin binary as a process against a temporary folder with its own configuration file.
 */
#include "bath/CheckChart.h"
#include "bath/CheckRecords.h"
#include "bath/CountLogs.h"
#include "counter/CounterReport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Check {
    QDateTime when;
    int code2, code5, code15;
};

// A check report as the counter sends it, with counts that give its codes.
QString checkLine(const QDateTime& when, int code2, int code5, int code15,
                  bool twoCodeField = false) {
    CounterReportContent content;
    // Counts whose values at the report's volume fall within the three requested codes; the
    // dereference expects the codes given to have such counts.
    content.counts = *countsForCodes(code2, code5, code15, content.volume);
    content.when = when;
    // With twoCodeField only the 5 and 15 um codes are printed, so a reader must code the 2 um
    // channel from the counts themselves.
    content.isoField = twoCodeField
                           ? QStringLiteral("ISO Code: %1/%2").arg(code5).arg(code15)
                           : QStringLiteral("ISO Code: %1/%2/%3").arg(code2).arg(code5).arg(code15);
    return formatCounterReport(content);
}

// A fixed month, so tests build and compare times by day, hour and minute alone.
QDateTime at(int day, int hour = 8, int minute = 0) {
    return QDateTime(QDate(2026, 11, day), QTime(hour, minute));
}

// Each line is written in Latin-1 with a CRLF end; a failed open stops only this helper, as a
// fatal assertion does in a void function.
void writeLog(const QString& folder, const char* file, const QStringList& lines) {
    QFile log(QDir(folder).filePath(QString::fromLatin1(file)));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // Logs start with an empty line, as the bench writes them.
    log.write("\r\n");
    for (const QString& line : lines)
        log.write(line.toLatin1() + "\r\n");
}

// Builds records oldest first, one hour apart, from (codes, passed) pairs.
std::vector<CheckRecord> series(const std::vector<std::pair<std::array<int, 3>, bool>>& checks) {
    std::vector<CheckRecord> records;
    QDateTime when = at(1);
    for (const auto& [codes, passed] : checks) {
        CheckRecord record;
        record.when = when;
        record.codes = codes;
        // Counts per mL within each code's range (code 16: 491), equal for equal codes.
        for (int i = 0; i < 3; ++i)
            record.perMl[i] = (std::int64_t(1) << codes[i]) * 3 / 400;
        record.passed = passed;
        records.push_back(record);
        when = when.addSecs(3600);
    }
    return records;
}

// Only the rules, in the order found, so expectations compare lists of rules.
std::vector<CheckRule> rules(const std::vector<CheckFinding>& findings) {
    std::vector<CheckRule> out;
    for (const CheckFinding& finding : findings)
        out.push_back(finding.rule);
    return out;
}

} // namespace

TEST(CheckRecords, ReadsLinesOfEveryVersionAndSkipsBrokenOnes) {
    struct Case {
        const char* name;
        QString line;
        bool readable;
        std::array<int, 3> codes;
    };
    // Every case below is built from this one report, so each differs from it by one fault.
    const QString current = checkLine(at(3, 9, 15), 17, 14, 11);
    const Case cases[] = {
        {"three codes", current, true, {17, 14, 11}},
        {"line end kept by a reader", current + "\r", true, {17, 14, 11}},
        // Older counters printed two codes; the bench coded the counts.
        {"two-code field", checkLine(at(3), 16, 13, 10, true), true, {16, 13, 10}},
        {"start echo before the report", "!S" + current, true, {17, 14, 11}},
        {"cut short by a crash", current.left(120), false, {}},
        {"date unreadable", QString(current).replace("11/03/26", "xx/03/26"), false, {}},
        {"not a report", "hello,world", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckRecord record;
        // The second argument becomes the record's passed flag, which is why the false call below
        // yields a failed record.
        ASSERT_EQ(readCheckLine(c.line, true, record), c.readable);
        if (!c.readable)
            continue;
        EXPECT_EQ(record.codes, c.codes);
        EXPECT_TRUE(record.passed);
    }
    CheckRecord record;
    ASSERT_TRUE(readCheckLine(current, false, record));
    EXPECT_EQ(record.when, at(3, 9, 15));
    EXPECT_FALSE(record.passed);
    // Counts per millilitre from the counts and the volume of the report.
    EXPECT_GT(record.perMl[0], record.perMl[1]);
    EXPECT_GT(record.perMl[1], record.perMl[2]);
}

// Two logs are merged: the passed log holds three reports and two unreadable lines, the error log
// two reports out of time order.
TEST(CheckRecords, BothLogsInTimeOrderWithinThePeriod) {
    QTemporaryDir dir;
    // A line of 5 MB of commas (damaged or planted) is skipped without being held whole.
    writeLog(dir.path(), kStandardPassedLogFile,
             {checkLine(at(2), 16, 13, 10), checkLine(at(5), 17, 14, 11), "garbage line",
              QString(5 * 1024 * 1024, QLatin1Char(',')), checkLine(at(20), 16, 13, 10)});
    writeLog(dir.path(), kStandardErrorLogFile,
             {checkLine(at(4), 19, 16, 12), checkLine(at(1), 20, 17, 14)});

    CheckRecords all = readCheckRecords(dir.path());
    ASSERT_EQ(all.records.size(), 5u);
    // The garbage line and the comma line; the empty first line of each log is not counted as
    // skipped.
    EXPECT_EQ(all.skippedLines, 2);
    QList<int> days;
    QStringList files;
    for (const CheckRecord& r : all.records) {
        days << r.when.date().day();
        files << r.file;
    }
    // Sorted by time across both files: error day 1, passed day 2, error day 4, passed days 5 and
    // 20.
    EXPECT_EQ(days, (QList<int>{1, 2, 4, 5, 20}));
    // Each record keeps only the name of the file it came from, not its folder.
    EXPECT_EQ(files, (QStringList{"PC_STD_Error.csv", "PC_STD_Passed.csv", "PC_STD_Error.csv",
                                  "PC_STD_Passed.csv", "PC_STD_Passed.csv"}));
    EXPECT_FALSE(all.records[0].passed);
    EXPECT_TRUE(all.records[1].passed);

    // From day 2 at midnight to day 5 at midnight: day 2 and day 4 fall inside, while day 5 at
    // 08:00 lies after the end and day 1 before the start.
    CheckRecords period = readCheckRecords(dir.path(), at(2, 0), at(5, 0));
    ASSERT_EQ(period.records.size(), 2u);
    EXPECT_EQ(period.records[0].when, at(2));
    EXPECT_EQ(period.records[1].when, at(4));

    // No logs at all is no check, not an error.
    QTemporaryDir empty;
    // Missing log files are neither records nor unreadable files.
    const CheckRecords none = readCheckRecords(empty.path());
    EXPECT_TRUE(none.records.empty());
    EXPECT_TRUE(none.unreadableFiles.isEmpty());
}

TEST(CheckRecords, TrendRules) {
    PcSettings settings; // check limits 18/15/13
    using R = CheckRule;
    struct Case {
        const char* name;
        std::vector<std::pair<std::array<int, 3>, bool>> checks;
        std::vector<R> expected;
        QString firstMessage;
    };
    // With limits 18/15/13, 17/15/11 is at the 5 um limit only, so just AtLimit fires; the rising
    // cases use the doubling counts of series, so 8 to 13 on 5 um rises strictly while a step then
    // five equal codes, a dip from 12 to 11, or a flat run do not.
    const Case cases[] = {
        {"steady and clean", {{{16, 13, 10}, true}, {{16, 13, 10}, true}}, {}, {}},
        {"last check at its limit on 5 um",
         {{{16, 13, 10}, true}, {{17, 15, 11}, true}},
         {R::AtLimit},
         "Last check is at its limit on 5 µm."},
        {"an earlier check at its limit does not count",
         {{{18, 15, 13}, true}, {{16, 13, 10}, true}},
         {},
         {}},
        {"5 um rising over six checks",
         {{{16, 8, 9}, true},
          {{16, 9, 9}, true},
          {{16, 10, 9}, true},
          {{16, 11, 9}, true},
          {{16, 12, 9}, true},
          {{16, 13, 9}, true}},
         {R::Rising},
         "5 µm count rising over the last 6 checks."},
        {"a step up and five equal is no rise",
         {{{16, 9, 9}, true},
          {{16, 10, 9}, true},
          {{16, 10, 9}, true},
          {{16, 10, 9}, true},
          {{16, 10, 9}, true},
          {{16, 10, 9}, true}},
         {},
         {}},
        {"a fall within the six is no rise",
         {{{16, 10, 9}, true},
          {{16, 12, 9}, true},
          {{16, 11, 9}, true},
          {{16, 12, 9}, true},
          {{16, 13, 9}, true},
          {{16, 14, 9}, true}},
         {},
         {}},
        {"flat is no rise",
         {{{16, 12, 9}, true},
          {{16, 12, 9}, true},
          {{16, 12, 9}, true},
          {{16, 12, 9}, true},
          {{16, 12, 9}, true},
          {{16, 12, 9}, true}},
         {},
         {}},
        {"three failed of the last ten",
         {{{19, 13, 10}, false},
          {{16, 13, 10}, true},
          {{19, 13, 10}, false},
          {{16, 13, 10}, true},
          {{19, 13, 10}, false},
          {{16, 13, 10}, true}},
         {R::Failures},
         "3 of the last 6 checks failed."},
        {"failures older than the last ten are forgotten",
         {{{19, 13, 10}, false},
          {{19, 13, 10}, false},
          {{19, 13, 10}, false},
          {{16, 13, 10}, true},
          {{16, 13, 10}, true},
          {{16, 13, 10}, true},
          {{16, 13, 10}, true},
          {{16, 13, 10}, true},
          {{16, 13, 10}, true},
          {{16, 13, 10}, true},
          {{16, 13, 10}, true},
          {{16, 13, 10}, true},
          {{16, 13, 10}, true}},
         {},
         {}},
    };
    // In the failure cases three of six failed, and the message counts over the six there are;
    // with thirteen checks the three failures fall outside the last ten.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto records = series(c.checks);
        // Judged an hour after the last check: nothing is overdue.
        const auto findings = checkFindings(records, settings, records.back().when.addSecs(3600));
        EXPECT_EQ(rules(findings), c.expected);
        // Only the first finding's wording is checked, and only where a message is given.
        if (!c.firstMessage.isEmpty()) {
            ASSERT_FALSE(findings.empty());
            EXPECT_EQ(findings.front().message, c.firstMessage);
        }
    }
}

// The rising rule is a run of six checks, each counting more per mL than the one before: equal
// counts break it, and so does a fall anywhere in the last six.
TEST(CheckRecords, RisingIsARunOfSixHigherCounts) {
    PcSettings settings; // check limits 18/15/13
    struct Case {
        const char* name;
        std::vector<int> codes2;          // the 2 um codes, oldest first
        std::vector<std::int64_t> perMl2; // the 2 um counts per mL behind them
        bool alsoRising5;                 // the 5 um counts rise by one per check too
        QString message;                  // "" when the rule must not fire
    };
    // The rule reads counts, not codes: in the first case the codes rise from 15 to 16, yet 410
    // falls to 395, so nothing fires.
    const Case cases[] = {
        {"15, 16, 16, 16, 16, 16 as the counter counts it",
         {15, 16, 16, 16, 16, 16},
         {250, 410, 395, 430, 402, 418},
         false,
         {}},
        {"15, 16, 16, 16, 16, 16 with equal counts",
         {15, 16, 16, 16, 16, 16},
         {250, 410, 410, 410, 410, 410},
         false,
         {}},
        {"rising within one code",
         {16, 16, 16, 16, 16, 16},
         {330, 350, 390, 420, 470, 520},
         false,
         "2 µm count rising over the last 6 checks."},
        {"a rising code each check",
         {11, 12, 13, 14, 15, 16},
         {15, 30, 60, 120, 240, 480},
         false,
         "2 µm count rising over the last 6 checks."},
        {"the last two equal", {16, 16, 16, 16, 16, 16}, {330, 350, 390, 420, 470, 470}, false, {}},
        {"five rising after a higher one",
         {17, 16, 16, 16, 16, 16},
         {900, 330, 350, 390, 420, 470},
         false,
         {}},
        {"an older fall before the six",
         {16, 16, 16, 16, 16, 16, 16},
         {500, 330, 350, 390, 420, 470, 520},
         false,
         "2 µm count rising over the last 6 checks."},
        {"two channels",
         {16, 16, 16, 16, 16, 16},
         {330, 350, 390, 420, 470, 520},
         true,
         "2 µm and 5 µm counts rising over the last 6 checks."},
        {"five checks only", {16, 16, 16, 16, 16}, {330, 350, 390, 420, 470}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CheckRecord> records;
        for (std::size_t k = 0; k < c.codes2.size(); ++k) {
            CheckRecord record;
            record.when = at(1).addSecs(qint64(k) * 3600);
            record.passed = true;
            record.codes = {c.codes2[k], 12, 9};
            // The 15 um count stays at 3 and the 5 um one at 30 unless alsoRising5 makes it 30 to
            // 35, which joins both channels into one message.
            record.perMl = {c.perMl2[k], c.alsoRising5 ? 30 + std::int64_t(k) : 30, 3};
            records.push_back(record);
        }
        // Judged at the last check's own time, so Overdue cannot add a finding.
        const auto findings = checkFindings(records, settings, records.back().when);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(findings.empty()) << findings.front().message.toStdString();
        } else {
            ASSERT_EQ(findings.size(), 1u);
            EXPECT_EQ(findings.front().rule, CheckRule::Rising);
            EXPECT_EQ(findings.front().message, c.message);
        }
    }
}

// The last passed check is the first record; 23 hours after it nothing is overdue, 25 hours after
// it Overdue fires, so the limit lies between the two.
TEST(CheckRecords, OverdueWhenNoCheckPassedForADay) {
    PcSettings settings;
    const auto passedThenFailed = series({{{16, 13, 10}, true}, {{19, 13, 10}, false}});
    const QDateTime lastPassed = passedThenFailed.front().when;
    auto overdue = [&](const std::vector<CheckRecord>& records, const QDateTime& now) {
        const auto found = rules(checkFindings(records, settings, now));
        return std::find(found.begin(), found.end(), CheckRule::Overdue) != found.end();
    };
    EXPECT_FALSE(overdue(passedThenFailed, lastPassed.addSecs(23 * 3600)));
    EXPECT_TRUE(overdue(passedThenFailed, lastPassed.addSecs(25 * 3600)));
    // Only failed checks: counted from the first of them.
    const auto onlyFailed = series({{{19, 13, 10}, false}, {{19, 13, 10}, false}});
    EXPECT_FALSE(overdue(onlyFailed, onlyFailed.front().when.addSecs(2 * 3600)));
    EXPECT_TRUE(overdue(onlyFailed, onlyFailed.front().when.addSecs(30 * 3600)));
    // No checks at all: nothing is known, nothing fires.
    EXPECT_TRUE(checkFindings({}, settings, at(10)).empty());
}

// Limits 18/15/13: the failed check's 19 exceeds 18 on 2 um, while 14 and 12 stay under 15 and 13.
TEST(CheckChart, PlacesChecksAndLimitsAndWritesReports) {
    PcSettings settings;
    // The failed check is over its limit on 2 um only (limits 18/15/13).
    auto records = series({{{16, 13, 10}, true}, {{19, 14, 12}, false}});
    // Checks at day 1 and day 11 in a period from day 1 to day 21: x is 0 for the first and 10 of
    // 20 days, 0.5, for the second.
    records[0].when = at(1, 0);
    records[1].when = at(11, 0);
    const CheckChart chart = checkChart(records, settings, at(1, 0), at(21, 0));
    EXPECT_EQ(chart.lowCode, 8);   // lowest code 10, two below
    EXPECT_EQ(chart.highCode, 21); // highest code 19, two above
    // The series are indexed by channel: 0 for 2 um, 1 for 5 um, 2 for 15 um.
    ASSERT_EQ(chart.series[0].size(), 2u);
    EXPECT_DOUBLE_EQ(chart.series[0][0].x, 0.0);
    EXPECT_DOUBLE_EQ(chart.series[0][1].x, 0.5);
    // A point's height is that of its channel's code, here 14 on 5 um.
    EXPECT_DOUBLE_EQ(chart.series[1][1].y, chart.yOf(14));
    // A failed check is marked failed on every channel, even one under its limit.
    EXPECT_FALSE(chart.series[2][1].passed);
    EXPECT_TRUE(chart.series[0][1].overLimit);
    EXPECT_FALSE(chart.series[1][1].overLimit);
    EXPECT_FALSE(chart.series[2][1].overLimit);
    // The x of each failed check, for its time mark on the axis.
    EXPECT_EQ(chart.failedX, std::vector<double>{0.5});
    EXPECT_DOUBLE_EQ(chart.limitY[1], chart.yOf(15));

    // Drawn 600 by 300; the counts below check the marks, not the geometry.
    const QString svg = checkChartSvg(chart, 600, 300);
    // A cross on the channel over its limit only; the failed check's time on the axis.
    EXPECT_EQ(svg.count(QStringLiteral("class=\"failed\"")), 1);
    EXPECT_EQ(svg.count(QStringLiteral("class=\"failed-time\"")), 1);
    EXPECT_EQ(svg.count(QStringLiteral("stroke-dasharray")), 3); // the three limits
    // The limits lie under the channels' lines.
    EXPECT_LT(svg.lastIndexOf(QStringLiteral("stroke-dasharray")),
              svg.indexOf(QStringLiteral("<path")));
    EXPECT_TRUE(svg.contains(QStringLiteral(">ISO 4406 code</text>")));

    // Rows end in CRLF: the header and one row per record, oldest first.
    const QStringList csv = checkRecordsCsv(records).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 3);
    EXPECT_EQ(csv[0], "time,result,code_2,code_5,code_15,per_ml_2,per_ml_5,per_ml_15,file");
    // The failed check's row: its time to the second, the result word, then its three codes.
    EXPECT_TRUE(csv[2].startsWith("2026-11-11 00:00:00,failed,19,14,12,"));
}

// One check is "1 check", in the chart's title and on the page alike.
TEST(CheckChart, CountsAreWordedForOneAndMany) {
    struct Case {
        std::vector<std::pair<std::array<int, 3>, bool>> checks;
        int skippedLines;
        const char* summary;
        const char* skipped; // on the page, "" when none
    };
    // One count takes the singular and others the plural; the skipped-line note starts with a
    // space and is left out entirely when nothing was skipped.
    const Case cases[] = {
        {{}, 0, "0 checks, 0 failed", ""},
        {{{{19, 13, 10}, false}}, 1, "1 check, 1 failed", " 1 unreadable line skipped."},
        {{{{16, 13, 10}, true}, {{19, 13, 10}, false}},
         2,
         "2 checks, 1 failed",
         " 2 unreadable lines skipped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        CheckRecords read;
        read.records = series(c.checks);
        read.skippedLines = c.skippedLines;
        EXPECT_EQ(checkSummary(read.records), c.summary);
        // An empty series must still yield a chart and a page.
        const CheckChart chart = checkChart(read.records, PcSettings(), at(1, 0), at(21, 0));
        const QString html = checkReportHtml(read, {}, chart, "PC002");
        // The page's meta line is the summary, a full stop, then the skipped note.
        EXPECT_TRUE(html.contains(QStringLiteral("<p class=\"meta\">%1.%2</p>")
                                      .arg(QLatin1String(c.summary), QString::fromUtf8(c.skipped))))
            << html.toStdString();
    }
}

TEST(AdminChecks, CsvAndHtmlFromALogFolder) {
    QTemporaryDir dir;
    // Times are relative to today so the default period holds whatever the day of the run.
    const QDate today = QDate::currentDate();
    const QDateTime morning(today, QTime(7, 30));
    // The passed log has checks 3 days ago, this morning and 60 days ago; the error log has one 2
    // days ago.
    writeLog(dir.path(), kStandardPassedLogFile,
             {checkLine(morning.addDays(-3), 16, 13, 10), checkLine(morning, 17, 15, 11),
              checkLine(morning.addDays(-60), 16, 13, 10)});
    writeLog(dir.path(), kStandardErrorLogFile, {checkLine(morning.addDays(-2), 19, 16, 13)});
    const QString admin = QStringLiteral(ORVANE_BINARY_DIR "/tools/admin/orvane-admin");
    // The bench's own configuration, whatever the machine has installed.
    QFile config(dir.filePath("orvane.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The working folder is the temporary folder, where the settings file below is also written.
    config.write("paths.working_folder = " + dir.path().toUtf8() + "\n");
    config.close();
    // Returns the exit code, or -1 when the tool does not finish in 20 seconds; stdout is kept
    // only when asked for.
    auto run = [&](const QStringList& args, QString* out = nullptr) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVANE_CONFIG", dir.filePath("orvane.conf"));
        process.setProcessEnvironment(environment);
        process.start(admin, args);
        if (!process.waitForFinished(20000))
            return -1;
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode();
    };

    QString csv;
    ASSERT_EQ(run({"checks", "--folder", dir.path(), "--csv"}, &csv), 0);
    const QStringList rows = csv.split("\r\n", Qt::SkipEmptyParts);
    // The default period leaves out the check of 60 days ago; rows go 3 days ago, 2 days ago, then
    // this morning from the passed log.
    ASSERT_EQ(rows.size(), 4) << csv.toStdString(); // header + the three of the last 30 days
    EXPECT_TRUE(rows[1].contains(",passed,16,13,10,"));
    EXPECT_TRUE(rows[2].contains(",failed,19,16,13,"));
    EXPECT_TRUE(rows[3].endsWith(",PC_STD_Passed.csv"));

    // A start 70 days back takes in all four checks: the header and four rows.
    ASSERT_EQ(run({"checks", "--folder", dir.path(), "--since",
                   morning.addDays(-70).toString("yyyy-MM-dd"), "--csv"},
                  &csv),
              0);
    EXPECT_EQ(csv.split("\r\n", Qt::SkipEmptyParts).size(), 5);

    // The bench's settings name its counter.
    QFile settingsFile(dir.filePath("settings.txt"));
    ASSERT_TRUE(settingsFile.open(QIODevice::WriteOnly));
    settingsFile.write("INSTRUMENT_ID;PC-07;Instrument id\r\n");
    settingsFile.close();
    const QString page = dir.filePath("checks.html");
    QString said;
    ASSERT_EQ(run({"checks", "--folder", dir.path(), "--html", page}, &said), 0);
    // This morning's 17/15/11 is at the 5 um limit of 15, and the finding goes to stdout as well
    // as the page.
    EXPECT_TRUE(said.contains("Last check is at its limit on 5 µm.")) << said.toStdString();
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(html.contains("<svg"));
    EXPECT_TRUE(html.contains("Last check is at its limit on 5 µm."));
    EXPECT_TRUE(html.contains("size: A4"));
    // Only the check of 2 days ago failed, so one table row is marked failed.
    EXPECT_EQ(html.count("<tr class=\"failed\">"), 1);
    // Named by the bench and the period, not by a folder of the PC.
    const QString heading = "Check counts of bench PC-07, " +
                            morning.addDays(-29).toString("yyyy-MM-dd") + " to " +
                            morning.toString("yyyy-MM-dd");
    EXPECT_TRUE(html.contains("<h1>" + heading + "</h1>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<title>" + heading + "</title>"));
    EXPECT_FALSE(html.contains(dir.path())) << html.toStdString();
    // Self-contained: no script, nothing fetched.
    EXPECT_FALSE(html.contains("<script", Qt::CaseInsensitive));
    // The SVG namespace is the only web address allowed, so once it is removed no http may remain.
    EXPECT_FALSE(QString(html).remove("http://www.w3.org/2000/svg").contains("http"));

    // Options that cannot be used are refused without acting.
    EXPECT_EQ(run({"checks", "--folder", dir.path()}), 2);
    EXPECT_EQ(run({"checks", "--csv", "--bogus"}), 2);
    EXPECT_EQ(run({"checks", "--since", "2026-13-01", "--csv"}), 2);
    EXPECT_EQ(run({"checks", "--help"}), 0);
}
