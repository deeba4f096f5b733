#include "iso/IsoCoding.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <utility>

namespace {

// Beyond 2^53 a double no longer carries every whole number; nothing the counter sends comes
// near it, so larger values are treated as unreadable instead of silently losing digits.
constexpr double kLargestExactWhole = 9007199254740992.0;

// Upper bounds (inclusive, per millilitre after rounding) of the codes 7 to 25. The lower
// rows keep the bench's whole-number bounds: 0 gives 7, 3 gives 8, 5 gives 10.
constexpr std::pair<std::int64_t, int> kCodeTable[] = {
    {1, 7},      {3, 8},      {4, 9},      {10, 10},     {20, 11},     {40, 12},   {80, 13},
    {160, 14},   {320, 15},   {640, 16},   {1300, 17},   {2500, 18},   {5000, 19}, {10000, 20},
    {20000, 21}, {40000, 22}, {80000, 23}, {160000, 24}, {320000, 25},
};

const char* const kChannelNames[] = {"2 um", "5 um", "15 um"};

QString fieldAt(const QStringList& fields, int index) {
    return index < fields.size() ? fields.at(index) : QString();
}

// A diluted sample is shown and judged by the counts that are saved, not by the diluted fluid
// the counter saw; the record keeps the counter's own text.
void codeSavedCounts(CodedRecord& r) {
    QString* const codes[] = {&r.code2, &r.code5, &r.code15};
    for (int i = 0; i < 3; ++i) {
        // No particles: the counter's code 0 where it wrote one, no code where it did not.
        QString code = r.rawCounts[i] > 0     ? isoCodeForPerMl(r.perMl[i])
                       : r.isoFieldIndex >= 0 ? QStringLiteral("0")
                                              : QString();
        if (code.isEmpty() && r.codesNumeric) {
            r.codesNumeric = false;
            r.codeProblem = QStringLiteral("the diluted %1 count %2 in %3 mL gives no code")
                                .arg(QLatin1String(kChannelNames[i]))
                                .arg(r.rawCounts[i])
                                .arg(r.volume);
        }
        r.iso[i] = code.toLongLong();
        *codes[i] = code;
    }
    r.codeString = r.code2 + QLatin1Char('/') + r.code5 + QLatin1Char('/') + r.code15;
    r.codedFromSavedCounts = true;
}

} // namespace

bool isNumericText(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[ \t]*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?[ \t]*$)"));
    return pattern.match(text).hasMatch();
}

double roundHalfEven(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5)
        return below + 1.0;
    if (fraction < 0.5)
        return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

std::optional<std::int64_t> wholeNumber(const QString& text) {
    if (!isNumericText(text))
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    const double rounded = roundHalfEven(value);
    if (std::fabs(rounded) > kLargestExactWhole)
        return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

std::int64_t dividedHalfEven(std::int64_t count, std::int64_t volume) {
    if (count < 0)
        return -dividedHalfEven(-count, volume);
    std::int64_t quotient = count / volume;
    const std::int64_t remainder = count % volume;
    const std::int64_t rest = volume - remainder;
    if (remainder > rest || (remainder == rest && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

QString isoCodeForPerMl(std::int64_t perMl) {
    if (perMl < 0)
        return QString();
    for (const auto& [upper, code] : kCodeTable) {
        if (perMl <= upper)
            return QString::number(code);
    }
    return QString();
}

std::optional<PerMlRange> perMlRangeOfCode(int code) {
    std::int64_t lowest = 0;
    for (const auto& [upper, rowCode] : kCodeTable) {
        if (rowCode == code)
            return PerMlRange{lowest, upper};
        lowest = upper + 1;
    }
    return std::nullopt;
}

QString Get_ISO_Code(const QString& count, const QString& volume) {
    const std::optional<std::int64_t> wholeCount = wholeNumber(count);
    const std::optional<std::int64_t> wholeVolume = wholeNumber(volume);
    if (!wholeCount || !wholeVolume || *wholeCount < 1 || *wholeVolume < 1)
        return QString();
    return isoCodeForPerMl(dividedHalfEven(*wholeCount, *wholeVolume));
}

bool counterCodeFitsCount(std::int64_t counterCode, std::int64_t count, std::int64_t volume) {
    if (count <= 0 || volume < 1)
        return counterCode == 0;
    const QString bench = isoCodeForPerMl(dividedHalfEven(count, volume));
    if (bench.isEmpty())
        return counterCode >= 25;
    const std::int64_t code = bench.toLongLong();
    if (code == 7)
        return counterCode <= 8;
    return counterCode >= code - 1 && counterCode <= code + 1;
}

CounterCodeParts splitCounterCodeText(const QString& codeText) {
    // Read from the trimmed text: a blank before the first code must not cut the last one short.
    const QString text = codeText.trimmed();
    CounterCodeParts parts;
    const qsizetype firstSlash = text.indexOf(QLatin1Char('/'));
    if (firstSlash < 0) {
        parts.first = text;
        return parts;
    }
    parts.first = text.left(firstSlash);
    const qsizetype secondSlash = text.indexOf(QLatin1Char('/'), firstSlash + 1);
    if (secondSlash < 0) {
        parts.second = text.mid(firstSlash + 1);
        return parts;
    }
    parts.second = text.mid(firstSlash + 1, secondSlash - firstSlash - 1);
    parts.third = text.mid(secondSlash + 1);
    // Four-part codes (a/b/c/d): the counter's 5 and 15 um codes are the last two.
    const qsizetype thirdSlash = parts.third.indexOf(QLatin1Char('/'));
    if (thirdSlash >= 0) {
        parts.second = parts.third.left(thirdSlash);
        parts.third = parts.third.mid(thirdSlash + 1);
    }
    return parts;
}

CountVerdict CodedRecord::verdict() const {
    if (!codesNumeric)
        return CountVerdict::Unreadable;
    if (!countsValid || !contradiction.isEmpty())
        return CountVerdict::InvalidCount;
    if (iso[0] < 3 && iso[1] < 3 && iso[2] < 3)
        return CountVerdict::InvalidCount;
    return CountVerdict::Usable;
}

QString CodedRecord::refusalMessage() const {
    switch (verdict()) {
    case CountVerdict::InvalidCount:
        return QString::fromLatin1(kInvalidCountMessage);
    case CountVerdict::Unreadable:
        return QString::fromLatin1(kUnreadableRecordMessage);
    case CountVerdict::Usable:
        break;
    }
    return QString();
}

CodedRecord codeCounterRecord(const QString& counterRecord, bool diluted, bool sampleRun) {
    CodedRecord r;
    const bool startsWithTag = counterRecord.startsWith(QLatin1String("!LPR1"));
    r.record = !startsWithTag && counterRecord.contains(QLatin1String("!S")) ? counterRecord.mid(2)
                                                                             : counterRecord;
    r.fields = r.record.split(QLatin1Char(','));
    for (int i = 0; i < r.fields.size(); ++i) {
        if (r.fields.at(i).contains(QLatin1String("ISO"))) {
            r.isoFieldIndex = i;
            break;
        }
    }

    // Codes: the counter's own code text when there is one, otherwise computed.
    QString codeText;
    bool separatorMissing = false;
    if (r.isoFieldIndex >= 0) {
        const QString field = r.fields.at(r.isoFieldIndex);
        const qsizetype colon = field.indexOf(QLatin1String(": "));
        separatorMissing = colon < 0;
        if (!separatorMissing)
            codeText = field.mid(colon + 2);
        const CounterCodeParts parts = splitCounterCodeText(codeText);
        r.code2 = parts.first;
        r.code5 = parts.second;
        r.code15 = parts.third;
        r.codeString = codeText;
    } else {
        const QString volumeText = fieldAt(r.fields, 24);
        r.code2 = Get_ISO_Code(fieldAt(r.fields, 16), volumeText);
        r.code5 = Get_ISO_Code(fieldAt(r.fields, 17), volumeText);
        r.code15 = Get_ISO_Code(fieldAt(r.fields, 18), volumeText);
        r.codeString = r.code2.trimmed() + QLatin1Char('/') + r.code5.trimmed() + QLatin1Char('/') +
                       r.code15.trimmed();
    }

    QString* const codes[] = {&r.code2, &r.code5, &r.code15};
    r.codesNumeric = true;
    for (int i = 0; i < 3; ++i) {
        std::optional<std::int64_t> value = wholeNumber(*codes[i]);
        const bool inRange = value && *value >= kLowestCode && *value <= kHighestCode;
        if (inRange) {
            r.iso[i] = *value;
            *codes[i] = QString::number(*value);
            continue;
        }
        if (r.codesNumeric) {
            const QString channel = QString::fromLatin1(kChannelNames[i]);
            if (separatorMissing)
                r.codeProblem = QStringLiteral("the field \"%1\" has no \": \" before its codes")
                                    .arg(r.fields.at(r.isoFieldIndex));
            else if (value)
                r.codeProblem = QStringLiteral("the %1 code \"%2\" is outside %3 to %4")
                                    .arg(channel, codes[i]->trimmed())
                                    .arg(kLowestCode)
                                    .arg(kHighestCode);
            else if (r.isoFieldIndex >= 0 && codes[i]->trimmed().isEmpty())
                r.codeProblem = QStringLiteral("the counter's code text \"%1\" holds no %2 code")
                                    .arg(codeText, channel);
            else if (r.isoFieldIndex >= 0)
                r.codeProblem = QStringLiteral("the counter's %1 code \"%2\" is not a number")
                                    .arg(channel, *codes[i]);
            else
                r.codeProblem = QStringLiteral("the %1 count \"%2\" in volume \"%3\" gives no code")
                                    .arg(channel, fieldAt(r.fields, 16 + i), fieldAt(r.fields, 24));
        }
        r.codesNumeric = false;
    }

    // Counts per millilitre, only from a record that reads as a report: noise on the
    // report's line shifts the fields, and a shifted record must not be saved as counts.
    r.hasCounts = r.fields.size() > 16;
    auto isLineEnd = [](QChar c) {
        return c == QLatin1Char('\r') || c == QLatin1Char('\n');
    };
    QString tag = r.fields.value(0);
    while (!tag.isEmpty() && isLineEnd(tag.front()))
        tag.remove(0, 1);
    if (r.fields.size() != kReportFields || tag != QLatin1String("!LPR1")) {
        r.countProblem = QStringLiteral("the record has %1 fields and starts with \"%2\"; a "
                                        "report has %3 fields and starts with \"!LPR1\"")
                             .arg(r.fields.size())
                             .arg(tag.left(16))
                             .arg(kReportFields);
        return r;
    }
    const std::optional<std::int64_t> volume = wholeNumber(fieldAt(r.fields, 24));
    if (!volume || *volume < 1) {
        r.countProblem = QStringLiteral("the volume (field 24) \"%1\" is not a number of at "
                                        "least 1")
                             .arg(fieldAt(r.fields, 24));
        return r;
    }
    r.volume = *volume;
    QString countTexts[6];
    for (int i = 0; i < 6; ++i)
        countTexts[i] = fieldAt(r.fields, 16 + i);
    // Below 10 particles of 50 um per millilitre the 100 um channel is taken as empty.
    const QString count50 = countTexts[4].trimmed();
    if (isNumericText(count50) && QLocale::c().toDouble(count50) / double(r.volume) < 10.0)
        countTexts[5] = QStringLiteral("0");
    const std::int64_t factor = (diluted && sampleRun) ? 10 : 1;
    std::array<std::int64_t, 6> raw{};
    for (int i = 0; i < 6; ++i) {
        const std::optional<std::int64_t> count = wholeNumber(countTexts[i]);
        if (!count || *count < 0) {
            r.countProblem =
                QStringLiteral("the count of field %1 \"%2\" is not a whole number of at least 0")
                    .arg(16 + i)
                    .arg(countTexts[i]);
            return r;
        }
        raw[i] = *count;
    }
    // A counter whose code its own counts cannot give has mixed up its report: neither the
    // codes nor the counts can be trusted.
    if (r.isoFieldIndex >= 0 && r.codesNumeric) {
        QStringList misfits;
        for (int i = 0; i < 3; ++i) {
            if (counterCodeFitsCount(r.iso[i], raw[i], r.volume))
                continue;
            const QString code = isoCodeForPerMl(dividedHalfEven(raw[i], r.volume));
            misfits << QStringLiteral("the %1 code %2 under the count %3 in %4 mL (code %5)")
                           .arg(QLatin1String(kChannelNames[i]))
                           .arg(r.iso[i])
                           .arg(raw[i])
                           .arg(r.volume)
                           .arg(raw[i] == 0      ? QStringLiteral("none")
                                : code.isEmpty() ? QStringLiteral("above 25")
                                                 : code);
        }
        if (!misfits.isEmpty())
            r.contradiction = QStringLiteral("the counts do not give the counter's code: ") +
                              misfits.join(QStringLiteral("; "));
    }
    for (std::int64_t& count : raw)
        count *= factor;
    r.rawCounts = raw;
    for (int i = 0; i < 6; ++i)
        r.perMl[i] = dividedHalfEven(r.rawCounts[i], r.volume);
    r.perMl[6] = 0;
    r.countsValid = true;
    // A report the bench refuses for its codes stays refused.
    if (factor != 1 && r.codesNumeric)
        codeSavedCounts(r);
    return r;
}
