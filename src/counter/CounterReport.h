#pragma once

// Composing "!LPR1" report lines in the counter's own format: 33 comma-separated fields,
// ending with a comma. Used by the simulated counter and by tests that need reports.

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

struct CounterReportContent {
    QString duration = QStringLiteral("00:00:28.76"); // field 1, hh:mm:ss.ss
    QString status = QStringLiteral("BP");            // field 2
    // Cumulative counts of the 2, 5, 15, 25, 50 and 100 um channels in the whole volume; the
    // 100 um count fills the two further 100 um channels too.
    std::array<std::int64_t, 6> counts{};
    int volume = 20;                         // field 24, written with two decimals
    QDateTime when;                          // fields 25 and 26
    QString label = QStringLiteral("CHECK"); // field 29, "CHECK" or a lab number
    QString isoField;                        // field 31, e.g. "ISO Code: 13/9"
};

// The report line, without line end.
QString formatCounterReport(const CounterReportContent& content);

// The duration field for a count of so many seconds ("00:00:28.76").
QString formatCountDuration(double seconds);
// The seconds of a duration field ("00:00:28.76" -> 28.76); nothing unless it reads as hours,
// minutes below 60 and seconds below 60 (with or without decimals).
std::optional<double> parseCountDuration(const QString& field);

// Cumulative counts in a volume whose 2, 5 and 15 um channels code to the given ISO codes
// (each 7 to 25, in falling or equal order); nothing for codes outside that.
std::optional<std::array<std::int64_t, 6>> countsForCodes(int code2, int code5, int code15,
                                                          int volume);

// The counter's code field for counts in a volume: "ISO Code: " and the 5/15 um codes
// (twoCodes) or the 2/5/15 um codes. A channel that cannot be coded is written as 0.
QString counterIsoField(const std::array<std::int64_t, 6>& counts, int volume, bool twoCodes);
