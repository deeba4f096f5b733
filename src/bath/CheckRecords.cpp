/*
 * Reads the counter's passed and error logs into check records sorted by time, and judges trend
 * rules over them. readLog reads one log line by line within a length bound. readCheckLine turns
 * each line into a record through codeCounterRecord and the date and time fields. readCheckRecords
 * reads the passed log and then the error log, takes each record's result from which log it came
 * from, and then sorts the records by time. checkFindings relies on that order and looks mainly at
 * the newest end of the list.
 */
#include "bath/CheckRecords.h"

#include "bath/CountLogs.h"
#include "iso/IsoCoding.h"

#include <QFile>
#include <QTextStream>
#include <algorithm>

namespace {

// These are indexes into the coded fields; readCheckLine rejects any line with no more than
// kTimeField fields.
constexpr int kDateField = 25;
constexpr int kTimeField = 26;

// "03/26/04" (the counter's month/day/two-digit year) or with a four-digit year.
QDate reportDate(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('/'));
    if (parts.size() != 3)
        return {};
    bool okMonth = false, okDay = false, okYear = false;
    const int month = parts[0].toInt(&okMonth);
    const int day = parts[1].toInt(&okDay);
    int year = parts[2].toInt(&okYear);
    if (!okMonth || !okDay || !okYear || year < 0)
        return {};
    if (parts[2].size() <= 2)
        year += 2000;
    return QDate(year, month, day);
}

// Seconds are optional: "9:05" fails the first format and is then read by the second.
QTime reportTime(const QString& text) {
    QTime time = QTime::fromString(text.trimmed(), QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(text.trimmed(), QStringLiteral("H:mm"));
    return time;
}

// A counter record is about 200 characters.
constexpr qint64 kMaxCheckLineBytes = 16 * 1024;

// A log that does not exist adds nothing and is no error. A log that exists but cannot be opened
// is listed in unreadableFiles.
void readLog(const QString& folder, const char* fileName, bool passed, const QDateTime& since,
             const QDateTime& until, CheckRecords& result) {
    const QString path = countLogPath(QString::fromLatin1(fileName), folder);
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        result.unreadableFiles << path;
        return;
    }
    // Line by line within a bound: a line far longer than any counter record (a damaged or
    // planted log) is skipped unread instead of held whole. (readLine takes one byte less than
    // it is given.)
    for (;;) {
        // Each read returns at most kMaxCheckLineBytes + 1 bytes. A piece that long with no
        // newline is therefore an overlong line. The rest of that line is read and dropped until a
        // piece ends in a newline or the file ends, and the whole line counts as one skipped line.
        QByteArray bytes = file.readLine(kMaxCheckLineBytes + 2);
        if (bytes.isEmpty())
            break;
        if (bytes.size() > kMaxCheckLineBytes && !bytes.endsWith('\n')) {
            while (!bytes.isEmpty() && !bytes.endsWith('\n'))
                bytes = file.readLine(kMaxCheckLineBytes + 2);
            ++result.skippedLines;
            continue;
        }
        const QString line = QString::fromUtf8(bytes);
        // Blank lines are passed over without counting as skipped.
        if (line.trimmed().isEmpty())
            continue;
        CheckRecord record;
        if (!readCheckLine(line, passed, record)) {
            ++result.skippedLines;
            continue;
        }
        // since is inclusive and until exclusive; an invalid bound leaves that side open.
        if ((since.isValid() && record.when < since) || (until.isValid() && record.when >= until))
            continue;
        record.file = QString::fromLatin1(fileName);
        result.records.push_back(std::move(record));
    }
}

} // namespace

// Trailing CR and LF are stripped before coding. On false the record may already be partly
// written, so callers keep it only on true.
bool readCheckLine(const QString& line, bool passed, CheckRecord& record) {
    QString text = line;
    while (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const CodedRecord coded = codeCounterRecord(text);
    if (coded.fields.size() <= kTimeField)
        return false;
    const QDate date = reportDate(coded.fields.at(kDateField));
    const QTime time = reportTime(coded.fields.at(kTimeField));
    if (!date.isValid() || !time.isValid())
        return false;
    if (!coded.countsValid)
        return false;
    for (int i = 0; i < 3; ++i) {
        // When the code text was numeric, the coded codes are used. Otherwise each code is derived
        // from the channel's count per mL, and a count that yields no number rejects the whole
        // line.
        if (coded.codesNumeric) {
            record.codes[i] = int(coded.iso[i]);
        } else {
            // A report whose code text the bench could not read was coded from its counts.
            bool ok = false;
            record.codes[i] = isoCodeForPerMl(coded.perMl[i]).toInt(&ok);
            if (!ok)
                return false;
        }
        record.perMl[i] = coded.perMl[i];
    }
    record.when = QDateTime(date, time);
    record.passed = passed;
    return true;
}

CheckRecords readCheckRecords(const QString& folder, const QDateTime& since,
                              const QDateTime& until) {
    CheckRecords result;
    readLog(folder, kStandardPassedLogFile, true, since, until, result);
    readLog(folder, kStandardErrorLogFile, false, since, until, result);
    // The sort is stable, so records with equal times keep file order, with passed-log records
    // before error-log records.
    std::stable_sort(result.records.begin(), result.records.end(),
                     [](const CheckRecord& a, const CheckRecord& b) { return a.when < b.when; });
    return result;
}

// countOf(1, ...) gives "1 check", while 0 and 2 take the plural form.
QString countOf(qsizetype n, const char* one, const char* many) {
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

std::vector<CheckFinding> checkFindings(const std::vector<CheckRecord>& records,
                                        const PcSettings& settings, const QDateTime& now) {
    std::vector<CheckFinding> findings;
    // With no records, no rule fires, including the overdue rule.
    if (records.empty())
        return findings;
    const int limits[3] = {settings.ISO2_CHECK, settings.ISO5_CHECK, settings.ISO15_CHECK};
    auto channelList = [](const std::vector<int>& channels) {
        QStringList names;
        for (int channel : channels)
            names << QString::fromUtf8(kCheckChannels[channel]);
        // Three names join as "A, B and C", two as "A and B", and one stands alone.
        if (names.size() > 1) {
            const QString last = names.takeLast();
            return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
        }
        return names.value(0);
    };

    const CheckRecord& newest = records.back();
    std::vector<int> atLimit;
    // Only a code exactly at its limit fires this rule; a code over the limit does not.
    for (int i = 0; i < 3; ++i)
        if (newest.codes[i] == limits[i])
            atLimit.push_back(i);
    if (!atLimit.empty())
        findings.push_back({CheckRule::AtLimit, QStringLiteral("Last check is at its limit on ") +
                                                    channelList(atLimit) + QStringLiteral(".")});

    // The rule looks at the last kRisingChecks records. A channel counts as rising only if each
    // count per mL is strictly above the one before it, so an equal step breaks the run.
    if (records.size() >= std::size_t(kRisingChecks)) {
        const std::size_t first = records.size() - kRisingChecks;
        std::vector<int> rising;
        for (int i = 0; i < 3; ++i) {
            bool eachHigher = true;
            for (std::size_t k = first + 1; k < records.size(); ++k)
                eachHigher = eachHigher && records[k].perMl[i] > records[k - 1].perMl[i];
            if (eachHigher)
                rising.push_back(i);
        }
        if (!rising.empty())
            findings.push_back(
                {CheckRule::Rising,
                 channelList(rising) +
                     (rising.size() > 1 ? QStringLiteral(" counts") : QStringLiteral(" count")) +
                     QStringLiteral(" rising over the last %1 checks.").arg(kRisingChecks)});
    }

    // The window is the last kRecentChecks records, or all of them when there are fewer. The
    // message names the real number of checks looked at.
    const std::size_t recentFrom =
        records.size() > std::size_t(kRecentChecks) ? records.size() - kRecentChecks : 0;
    const auto failed = std::count_if(records.begin() + std::ptrdiff_t(recentFrom), records.end(),
                                      [](const CheckRecord& r) { return !r.passed; });
    if (failed >= kFailedChecks)
        findings.push_back(
            {CheckRule::Failures,
             QStringLiteral("%1 of the last %2 failed.")
                 .arg(failed)
                 .arg(countOf(qsizetype(records.size() - recentFrom), "check", "checks"))});

    const auto lastPassed = std::find_if(records.rbegin(), records.rend(),
                                         [](const CheckRecord& r) { return r.passed; });
    // Without a passed check in the records, none passed since the first of them at least.
    const QDateTime passedAt =
        lastPassed == records.rend() ? records.front().when : lastPassed->when;
    // If no passed check is found, the first record's time stands in as the last pass. The rule
    // fires when that time is more than kOverdueHours before now.
    if (passedAt < now.addSecs(-qint64(kOverdueHours) * 3600))
        findings.push_back(
            {CheckRule::Overdue, QStringLiteral("No passed check for more than a day.")});
    return findings;
}
