#pragma once

// The check-count chart as numbers, shared by the bench's checks window (drawn with QPainter) and
// orvane-admin's printable page (drawn as SVG), so both show the same picture; and the CSV and
// HTML forms of the laboratory's report.

#include "bath/CheckRecords.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <vector>

struct CheckChart {
    QDateTime from;
    QDateTime to;
    // The codes the vertical axis spans (lowCode at the bottom).
    int lowCode = 0;
    int highCode = 0;
    struct Point {
        double x = 0; // 0 at from, 1 at to
        double y = 0; // 0 at lowCode, 1 at highCode
        bool passed = true;
        // The channel's code is above its check limit: the channel that failed the check.
        bool overLimit = false;
    };
    // One line per channel (2, 5, 15 um), in time order.
    std::array<std::vector<Point>, 3> series;
    // Where the failed checks are on the time axis, marked there whichever channel failed.
    std::vector<double> failedX;
    // The check limits (ISO*_CHECK) and where they are drawn.
    std::array<int, 3> limits{};
    std::array<double, 3> limitY{};

    double yOf(int code) const;
};

CheckChart checkChart(const std::vector<CheckRecord>& records, const PcSettings& settings,
                      const QDateTime& from, const QDateTime& to);

// Everything the checks window and the report show for a period.
struct CheckOverview {
    CheckRecords read;
    std::vector<CheckFinding> findings;
    CheckChart chart;
};
// The checks in folder ("" = the current folder) from from (inclusive) to to (exclusive); the
// rules are judged at now.
CheckOverview checkOverview(const QString& folder, const PcSettings& settings,
                            const QDateTime& from, const QDateTime& to, const QDateTime& now);

// The chart as a self-contained SVG element (no script, no external reference).
QString checkChartSvg(const CheckChart& chart, int width, int height);

// One row per check: time, result, code 2/5/15, counts per mL 2/5/15, the file it came from.
QString checkRecordsCsv(const std::vector<CheckRecord>& records);

// "19 checks, 2 failed": the checks of a period and how many of them failed.
QString checkSummary(const std::vector<CheckRecord>& records);

// The vertical axis's title.
inline constexpr const char* kCheckCodeAxisTitle = "ISO 4406 code";

// One self-contained page (inline SVG, no script or network), printable on A4, headed by the
// bench's instrument id ("" when the bench has none) and the period.
QString checkReportHtml(const CheckRecords& read, const std::vector<CheckFinding>& findings,
                        const CheckChart& chart, const QString& instrumentId);
