#pragma once

// The counter's own quality record: the check counts the bench wrote to "PC_STD_Passed.csv" and
// "PC_STD_Error.csv", read back in time order, and the trend rules that warn before the counter
// drifts out of its limits. Used by the checks window, the test window's header notice and
// orvane-admin's "checks" command.

#include "bath/PcValidation.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

// One check count as its log line tells it.
struct CheckRecord {
    // From the report's own DATE and TIME fields (the counter's clock, not the file's).
    QDateTime when;
    bool passed = false;
    // ISO 4406 codes of the 2, 5 and 15 um channels.
    std::array<int, 3> codes{};
    // Counts per millilitre of the 2, 5 and 15 um channels.
    std::array<std::int64_t, 3> perMl{};
    // The log's file name ("PC_STD_Passed.csv" or "PC_STD_Error.csv").
    QString file;
};

struct CheckRecords {
    // In time order; checks of the same second keep the order of their files.
    std::vector<CheckRecord> records;
    // Lines that could not be read as a check count (the empty first line of a log not
    // included): counted and skipped.
    int skippedLines = 0;
    // Logs that exist but could not be opened.
    QStringList unreadableFiles;
};

// One log line as a check record; false when it cannot be read (no date or time, no codes that
// can be read or formed from the counts).
bool readCheckLine(const QString& line, bool passed, CheckRecord& record);

// The check counts of both logs in folder ("" = the current folder) taken at or after since and
// before until (an invalid bound is open). A missing log is no check; a log of any size is read
// line by line.
CheckRecords readCheckRecords(const QString& folder, const QDateTime& since = QDateTime(),
                              const QDateTime& until = QDateTime());

// ---- trend rules ------------------------------------------------------------------------------

enum class CheckRule { AtLimit, Rising, Failures, Overdue };

struct CheckFinding {
    CheckRule rule;
    QString message;
};

// Rules over a run of checks in time order, at time now:
// - AtLimit: the newest check has a code equal to its check limit (ISO*_CHECK) in any channel.
// - Rising: in a channel, each of the last kRisingChecks checks counted more particles per mL
//   than the one before: the trend rule of control charts (six points in a row, each higher than
//   the one before). Equal counts break the run; a step up followed by equal checks is no
//   trend. Counts, not codes: a code is a doubling of the count, so six rising codes would only
//   show a drift long after it crossed the check limit.
// - Failures: kFailedChecks or more of the last kRecentChecks checks failed.
// - Overdue: there are checks, and none passed within kOverdueHours before now (without a passed
//   check, counted from the first check). The bench runs a
//   check at every start and after every SAMPLES_BETWEEN_CHECKS samples, so a bench in use
//   passes one at least once in a working day; a day without one means checks were failing, or
//   the counts of that day went unchecked.
inline constexpr int kRisingChecks = 6;
inline constexpr int kRecentChecks = 10;
inline constexpr int kFailedChecks = 3;
inline constexpr int kOverdueHours = 24;

std::vector<CheckFinding> checkFindings(const std::vector<CheckRecord>& records,
                                        const PcSettings& settings, const QDateTime& now);

// How far back the bench's chart and notice look, and orvane-admin's report by default.
inline constexpr int kCheckChartDays = 30;

// "1 check", "2 checks": a number and its noun, singular only for one.
QString countOf(qsizetype n, const char* one, const char* many);

// The channel names in the order of CheckRecord::codes.
inline constexpr const char* kCheckChannels[3] = {"2 µm", "5 µm", "15 µm"};
