#include "counter/CounterReport.h"

#include "iso/IsoCoding.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

QString formatCounterReport(const CounterReportContent& c) {
    const QDateTime when = c.when.isValid() ? c.when : QDateTime::currentDateTime();
    QStringList fields;
    fields << QStringLiteral("!LPR1") << c.duration << c.status << QStringLiteral("RP")
           << QStringLiteral("GP") << QStringLiteral("LP") << QStringLiteral("8")
           << QStringLiteral("C");
    for (const char* size :
         {"2.00", "5.00", "15.00", "25.00", "50.00", "100.00", "100.00", "100.00"})
        fields << QString::fromLatin1(size);
    for (std::int64_t count : c.counts)
        fields << QString::number(count);
    fields << QString::number(c.counts[5]) << QString::number(c.counts[5]);
    fields << QString::number(c.volume) + QStringLiteral(".00");
    fields << when.toString(QStringLiteral("MM/dd/yy"))
           << when.toString(QStringLiteral("HH:mm:ss"));
    fields << QStringLiteral("LAB.TECH") << QStringLiteral("22222222") << c.label << QString()
           << c.isoField << QString();
    return fields.join(QLatin1Char(','));
}

QString formatCountDuration(double seconds) {
    const std::int64_t hundredths = std::llround(std::max(0.0, seconds) * 100.0);
    const std::int64_t wholeSeconds = hundredths / 100;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(wholeSeconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(wholeSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(wholeSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

std::optional<double> parseCountDuration(const QString& field) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(\d{1,4}):([0-5]\d):([0-5]\d(?:\.\d+)?)\s*$)"));
    const QRegularExpressionMatch match = pattern.match(field);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt() * 3600.0 + match.captured(2).toInt() * 60.0 +
           QLocale::c().toDouble(match.captured(3));
}

std::optional<std::array<std::int64_t, 6>> countsForCodes(int code2, int code5, int code15,
                                                          int volume) {
    const int codes[] = {code2, code5, code15};
    std::optional<PerMlRange> ranges[3];
    for (int i = 0; i < 3; ++i) {
        ranges[i] = perMlRangeOfCode(codes[i]);
        if (!ranges[i])
            return std::nullopt;
    }
    if (code2 < code5 || code5 < code15 || volume < 1)
        return std::nullopt;
    std::array<std::int64_t, 6> counts{};
    for (int i = 0; i < 3; ++i) {
        // A channel without particles is not coded at all, so code 7 needs one per millilitre.
        const std::int64_t lowest = std::max<std::int64_t>(ranges[i]->lowest, 1);
        const std::int64_t perMl = (lowest + ranges[i]->highest) / 2;
        counts[i] = perMl * volume;
    }
    counts[3] = counts[2] / 3;
    counts[4] = counts[3] / 4;
    counts[5] = counts[4] / 5;
    return counts;
}

QString counterIsoField(const std::array<std::int64_t, 6>& counts, int volume, bool twoCodes) {
    const QString volumeText = QString::number(volume);
    QStringList codes;
    for (int i = twoCodes ? 1 : 0; i < 3; ++i) {
        const QString code = Get_ISO_Code(QString::number(counts[i]), volumeText);
        codes << (code.isEmpty() ? QStringLiteral("0") : code);
    }
    return QStringLiteral("ISO Code: ") + codes.join(QLatin1Char('/'));
}
