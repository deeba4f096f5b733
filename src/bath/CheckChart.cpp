/*
 * Turns check records into a chart held as fractions and renders it, with the records, as SVG, CSV
 * and an HTML report. checkChart places each record's time between from and to as 0..1 and each
 * code between a padded low and high code through yOf. checkChartSvg only scales those fractions
 * to pixels, so any other drawer of the same CheckChart shows the same picture. checkOverview
 * reads the records once and hands that one list to the findings and the chart. checkReportHtml
 * joins the summary, the findings, the SVG and a table of the records into one page.
 */
#include "bath/CheckChart.h"

#include <QLocale>
#include <algorithm>

namespace {

// Printable colours of the three channels and of a failed check.
constexpr const char* kPrintColours[3] = {"#b07d00", "#1f6fb8", "#3c4650"};
constexpr const char* kFailedColour = "#c0392b";

// HTML escaping covers the markup characters that can break an SVG text node, so it serves here
// too.
QString escapedXml(const QString& text) {
    return text.toHtmlEscaped();
}

// A field with no comma, quote or newline is left bare. Any other field is quoted and each quote
// inside is doubled: a"b becomes "a""b".
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// One decimal keeps the SVG coordinates short: 123.456 prints as 123.5.
QString number(double value) {
    return QString::number(value, 'f', 1);
}

} // namespace

// With lowCode 10 and highCode 20, code 15 gives 0.5 and code 10 gives 0. When the span is empty
// or inverted, every code sits at mid-height instead of dividing by zero.
double CheckChart::yOf(int code) const {
    if (highCode <= lowCode)
        return 0.5;
    return double(code - lowCode) / double(highCode - lowCode);
}

CheckChart checkChart(const std::vector<CheckRecord>& records, const PcSettings& settings,
                      const QDateTime& from, const QDateTime& to) {
    CheckChart chart;
    chart.from = from;
    chart.to = to;
    chart.limits = {settings.ISO2_CHECK, settings.ISO5_CHECK, settings.ISO15_CHECK};
    // The range starts from the three limits, so the limit lines are on the axis even with no
    // records; every record's codes can only widen it.
    int low = *std::min_element(chart.limits.begin(), chart.limits.end());
    int high = *std::max_element(chart.limits.begin(), chart.limits.end());
    for (const CheckRecord& record : records)
        for (int code : record.codes) {
            low = std::min(low, code);
            high = std::max(high, code);
        }
    // Room above the highest and below the lowest, so a line at its limit is not on the frame.
    chart.lowCode = std::max(0, low - 2);
    chart.highCode = high + 2;
    // The span is at least one second, so from equal to to cannot divide by zero. Records outside
    // the period are clamped onto the left or right edge.
    const double span = std::max<qint64>(1, from.secsTo(to));
    for (const CheckRecord& record : records) {
        const double x = std::clamp(double(from.secsTo(record.when)) / span, 0.0, 1.0);
        // Each record adds one point to every series, so the three series stay the same length and
        // keep the records' order. A code equal to its limit is not over it; only a code strictly
        // above is.
        for (int i = 0; i < 3; ++i)
            chart.series[i].push_back(
                {x, chart.yOf(record.codes[i]), record.passed, record.codes[i] > chart.limits[i]});
        if (!record.passed)
            chart.failedX.push_back(x);
    }
    // The limit heights need the final lowCode and highCode, so they are worked out after the
    // range is set.
    for (int i = 0; i < 3; ++i)
        chart.limitY[i] = chart.yOf(chart.limits[i]);
    return chart;
}

CheckOverview checkOverview(const QString& folder, const PcSettings& settings,
                            const QDateTime& from, const QDateTime& to, const QDateTime& now) {
    CheckOverview overview;
    overview.read = readCheckRecords(folder, from, to);
    overview.findings = checkFindings(overview.read.records, settings, now);
    overview.chart = checkChart(overview.read.records, settings, from, to);
    return overview;
}

// The plot is the picture minus fixed margins: 50 px on the left for code labels and 34 px at the
// bottom for dates and the legend. At 680 by 300 the plot is 618 by 254. py flips the fraction, so
// y 0 lands at the bottom edge.
QString checkChartSvg(const CheckChart& chart, int width, int height) {
    const int left = 50, right = 12, top = 12, bottom = 34;
    const double plotW = width - left - right;
    const double plotH = height - top - bottom;
    auto px = [&](double x) {
        return left + x * plotW;
    };
    auto py = [&](double y) {
        return top + (1.0 - y) * plotH;
    };
    // A red cross: a channel over its check limit.
    auto cross = [](double x, double y, double r) {
        // Two diagonals of a square of half-size r centred on the point; reusing %2 and %4 in
        // swapped places draws the second diagonal.
        return QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\"/>"
                              "<line x1=\"%1\" y1=\"%4\" x2=\"%3\" y2=\"%2\"/>")
            .arg(number(x - r), number(y - r), number(x + r), number(y + r));
    };
    const double plotBottom = top + plotH;
    QString svg;
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" "
                          "viewBox=\"0 0 %1 %2\" font-family=\"Arial, sans-serif\" "
                          "font-size=\"11\">\n")
               .arg(width)
               .arg(height);
    // The plot frame is drawn first, so the grid, lines and markers all paint over its white fill.
    svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#ffffff\" "
                          "stroke=\"#8a96a3\"/>\n")
               .arg(left)
               .arg(top)
               .arg(number(plotW))
               .arg(number(plotH));
    // Code grid and labels, and the axis's title along it.
    for (int code = chart.lowCode; code <= chart.highCode; ++code) {
        // One grid line and one label for every whole code from lowCode to highCode inclusive;
        // each label is right-aligned 6 px left of the plot.
        const double y = py(chart.yOf(code));
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#e3e7eb\"/>"
                              "<text x=\"%4\" y=\"%5\" text-anchor=\"end\">%6</text>\n")
                   .arg(left)
                   .arg(number(y))
                   .arg(number(left + plotW))
                   .arg(left - 6)
                   .arg(number(y + 4))
                   .arg(code);
    }
    // Rotating about its own anchor point makes the title read bottom to top, centred on the
    // plot's height.
    svg += QStringLiteral("<text class=\"axis-title\" x=\"14\" y=\"%1\" text-anchor=\"middle\" "
                          "transform=\"rotate(-90 14 %1)\">%2</text>\n")
               .arg(number(top + plotH / 2), QLatin1String(kCheckCodeAxisTitle));
    // Dates along the bottom: the first, the middle and the last day.
    for (double x : {0.0, 0.5, 1.0}) {
        // The period's last day is the day before its (exclusive) end.
        const QDateTime at = x == 1.0 ? chart.to.addSecs(-1)
                                      : chart.from.addSecs(qint64(x * chart.from.secsTo(chart.to)));
        // The first date is anchored at its start and the last at its end, so neither runs past
        // the plot's width. The middle date is half the period's seconds after from.
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"%3\">%4</text>\n")
                   .arg(number(px(x)))
                   .arg(height - bottom + 16)
                   .arg(x == 0.0   ? QStringLiteral("start")
                        : x == 1.0 ? QStringLiteral("end")
                                   : QStringLiteral("middle"))
                   .arg(at.toString(QStringLiteral("yyyy-MM-dd")));
    }
    // Every failed check's time, on the time axis.
    for (double x : chart.failedX)
        svg += QStringLiteral("<line class=\"failed-time\" x1=\"%1\" y1=\"%2\" x2=\"%1\" "
                              "y2=\"%3\" stroke=\"%4\" stroke-width=\"3\"/>\n")
                   .arg(number(px(x)), number(plotBottom), number(plotBottom + 6),
                        QLatin1String(kFailedColour));
    // The limits first, so that a channel's line drawn along another's limit stays whole.
    for (int i = 0; i < 3; ++i)
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"%4\" "
                              "stroke-dasharray=\"6 4\"/>\n")
                   .arg(left)
                   .arg(number(py(chart.limitY[i])))
                   .arg(number(left + plotW))
                   .arg(QLatin1String(kPrintColours[i]));
    // An empty series draws nothing. Otherwise the path starts with M at the first point and adds
    // an L segment for each further point, in time order.
    for (int i = 0; i < 3; ++i) {
        const auto& points = chart.series[i];
        if (points.empty())
            continue;
        QString path;
        for (const CheckChart::Point& p : points)
            path += (path.isEmpty() ? QStringLiteral("M") : QStringLiteral(" L")) +
                    number(px(p.x)) + QLatin1Char(' ') + number(py(p.y));
        svg += QStringLiteral("<path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"2\"/>\n")
                   .arg(path, QLatin1String(kPrintColours[i]));
        // Markers are drawn after their channel's line, so they sit on top of it. A point over its
        // limit becomes a cross in the failure colour; any other point becomes a dot in the
        // channel's colour.
        for (const CheckChart::Point& p : points) {
            if (p.overLimit)
                svg +=
                    QStringLiteral("<g class=\"failed\" stroke=\"%1\" stroke-width=\"2\">%2</g>\n")
                        .arg(QLatin1String(kFailedColour), cross(px(p.x), py(p.y), 4));
            else
                svg += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"2.5\" fill=\"%3\"/>\n")
                           .arg(number(px(p.x)), number(py(p.y)), QLatin1String(kPrintColours[i]));
        }
    }
    // Legend.
    double legendX = left;
    // The three channel entries sit 120 px apart along the bottom, each naming its limit. The
    // over-limit key follows at 360 px past the plot's left edge, and the failed-check tick 90 px
    // after that.
    for (int i = 0; i < 3; ++i) {
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"14\" height=\"3\" fill=\"%3\"/>"
                              "<text x=\"%4\" y=\"%5\">%6 (limit %7)</text>\n")
                   .arg(number(legendX))
                   .arg(height - 8)
                   .arg(QLatin1String(kPrintColours[i]))
                   .arg(number(legendX + 18))
                   .arg(height - 4)
                   .arg(escapedXml(QString::fromUtf8(kCheckChannels[i])))
                   .arg(chart.limits[i]);
        legendX += 120;
    }
    svg += QStringLiteral("<g stroke=\"%1\" stroke-width=\"2\">%2</g><text x=\"%3\" y=\"%4\">over "
                          "its limit</text>\n")
               .arg(QLatin1String(kFailedColour), cross(legendX + 4, height - 8, 4))
               .arg(number(legendX + 14))
               .arg(height - 4);
    legendX += 90;
    svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"%4\" "
                          "stroke-width=\"3\"/><text x=\"%5\" y=\"%3\">failed check</text>\n")
               .arg(number(legendX + 4))
               .arg(height - 12)
               .arg(height - 4)
               .arg(QLatin1String(kFailedColour))
               .arg(number(legendX + 12));
    // The closing tag ends the single svg element that the function returns.
    svg += QStringLiteral("</svg>\n");
    return svg;
}

// The header names the columns in the order each row adds them, and rows end in CRLF. Every field
// passes through csvField, so a file name containing a comma stays one column.
QString checkRecordsCsv(const std::vector<CheckRecord>& records) {
    QString csv = QStringLiteral("time,result,code_2,code_5,code_15,per_ml_2,per_ml_5,per_ml_15,"
                                 "file\r\n");
    for (const CheckRecord& r : records) {
        QStringList row{r.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                        r.passed ? QStringLiteral("passed") : QStringLiteral("failed")};
        for (int code : r.codes)
            row << QString::number(code);
        for (std::int64_t perMl : r.perMl)
            row << QString::number(perMl);
        row << r.file;
        for (QString& field : row)
            field = csvField(field);
        csv += row.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return csv;
}

// One record that did not pass gives "1 check, 1 failed".
QString checkSummary(const std::vector<CheckRecord>& records) {
    const auto failed = std::count_if(records.begin(), records.end(),
                                      [](const CheckRecord& r) { return !r.passed; });
    return countOf(qsizetype(records.size()), "check", "checks") +
           QStringLiteral(", %1 failed").arg(failed);
}

QString checkReportHtml(const CheckRecords& read, const std::vector<CheckFinding>& findings,
                        const CheckChart& chart, const QString& instrumentId) {
    // The end of the period is exclusive, so the last day shown is the day of to minus one second.
    // A to at midnight shows the day before it.
    const QString period = chart.from.toString(QStringLiteral("yyyy-MM-dd")) +
                           QStringLiteral(" to ") +
                           chart.to.addSecs(-1).toString(QStringLiteral("yyyy-MM-dd"));
    // The bench as the LIMS knows it: the counter's instrument id.
    const QString bench = instrumentId.trimmed().isEmpty()
                              ? QStringLiteral("bench without an instrument id")
                              : QStringLiteral("bench ") + instrumentId.trimmed();
    // The heading is escaped both as the title and as the h1, because the instrument id can hold
    // any text.
    const QString heading =
        QStringLiteral("Check counts of ") + bench + QStringLiteral(", ") + period;
    QString html;
    html +=
        QStringLiteral(
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>%1</title>\n<style>\n"
            "@page { size: A4; margin: 15mm; }\n"
            "body { font-family: Arial, sans-serif; font-size: 10pt; color: #1b2631; margin: 0; }\n"
            "h1 { font-size: 15pt; margin: 0 0 2mm 0; }\n"
            "p.meta { margin: 0 0 4mm 0; color: #4d5b69; }\n"
            "ul.findings { margin: 3mm 0; padding-left: 5mm; }\n"
            "ul.findings li { color: #8a5a00; font-weight: bold; }\n"
            "svg { width: 180mm; height: auto; }\n"
            "table { border-collapse: collapse; width: 180mm; margin-top: 4mm; }\n"
            "th, td { border-bottom: 1px solid #d5dbe1; padding: 1mm 2mm; text-align: right; }\n"
            "th:first-child, td:first-child, th:nth-child(2), td:nth-child(2) { text-align: left; "
            "}\n"
            "tr.failed td { color: #c0392b; }\n"
            "thead { display: table-header-group; }\n"
            "tr { page-break-inside: avoid; }\n"
            "</style>\n</head>\n<body>\n")
            .arg(heading.toHtmlEscaped());
    html += QStringLiteral("<h1>%1</h1>\n").arg(heading.toHtmlEscaped());
    // Unreadable lines are mentioned only when there were some.
    html += QStringLiteral("<p class=\"meta\">%1.").arg(checkSummary(read.records));
    if (read.skippedLines > 0)
        html += QStringLiteral(" %1 skipped.")
                    .arg(countOf(read.skippedLines, "unreadable line", "unreadable lines"));
    html += QStringLiteral("</p>\n");
    if (findings.empty()) {
        html += QStringLiteral("<p>No trend rule fired.</p>\n");
    } else {
        html += QStringLiteral("<ul class=\"findings\">\n");
        for (const CheckFinding& finding : findings)
            html += QStringLiteral("<li>%1</li>\n").arg(finding.message.toHtmlEscaped());
        html += QStringLiteral("</ul>\n");
    }
    // The SVG is drawn at a fixed 680 by 300; the stylesheet scales it to 180 mm wide.
    html += checkChartSvg(chart, 680, 300);
    html += QStringLiteral("<table>\n<thead><tr><th>Time</th><th>Result</th><th>2 µm</th>"
                           "<th>5 µm</th><th>15 µm</th><th>/mL 2 µm</th><th>/mL 5 µm</th>"
                           "<th>/mL 15 µm</th></tr></thead>\n<tbody>\n");
    // A failed check's row gets the failed class, which the stylesheet colours. Unlike the CSV,
    // the table has no file column.
    for (const CheckRecord& r : read.records) {
        html += QStringLiteral("<tr%1><td>%2</td><td>%3</td>")
                    .arg(r.passed ? QString() : QStringLiteral(" class=\"failed\""))
                    .arg(r.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                    .arg(r.passed ? QStringLiteral("passed") : QStringLiteral("failed"));
        for (int code : r.codes)
            html += QStringLiteral("<td>%1</td>").arg(code);
        for (std::int64_t perMl : r.perMl)
            html += QStringLiteral("<td>%1</td>").arg(perMl);
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tbody>\n</table>\n</body>\n</html>\n");
    return html;
}
