#include "bath/PcValidation.h"

#include "iso/IsoCoding.h"
#include "settings/Settings.h"

#include <cmath>
#include <limits>

PcSettings Load_PC_Settings(const SettingsCollection& settings, QStringList* problems) {
    PcSettings pc;
    // A value outside its key's range keeps the default: a negative time or count, or a code
    // no count can have, would make the bench skip a step without a word.
    auto read = [&settings, problems](const char* key, int& field, int lowest, int highest) {
        const std::optional<QString> value = settings.value(QString::fromLatin1(key));
        if (!value)
            return;
        const std::optional<std::int64_t> number = wholeNumber(*value);
        if (number && *number >= lowest && *number <= highest) {
            field = int(*number);
            return;
        }
        if (problems)
            problems->append(QStringLiteral("The setting %1 is \"%2\", not a whole number from %3 "
                                            "to %4; the default %5 is used.")
                                 .arg(QLatin1String(key), value->trimmed())
                                 .arg(lowest)
                                 .arg(highest)
                                 .arg(field));
    };
    // The ranges orvane-admin check holds the settings file to.
    constexpr int kMax = std::numeric_limits<qint16>::max();
    constexpr int kMin = std::numeric_limits<qint16>::min();
    read("SAMPLES_BETWEEN_CHECKS", pc.SAMPLES_BETWEEN_CHECKS, 0, kMax);
    read("ISO2_FLUSH", pc.ISO2_FLUSH, 7, 25);
    read("ISO5_FLUSH", pc.ISO5_FLUSH, 7, 25);
    read("ISO15_FLUSH", pc.ISO15_FLUSH, 7, 25);
    read("ISO2_CHECK", pc.ISO2_CHECK, 7, 25);
    read("ISO5_CHECK", pc.ISO5_CHECK, 7, 25);
    read("ISO15_CHECK", pc.ISO15_CHECK, 7, 25);
    read("ISO2_SAMPLE", pc.ISO2_SAMPLE, 7, 999);
    read("ISO5_SAMPLE", pc.ISO5_SAMPLE, 7, 25);
    read("ISO15_SAMPLE", pc.ISO15_SAMPLE, 7, 999);
    read("INIT_ISO_HIST_DECREASE", pc.INIT_ISO_HIST_DECREASE, kMin, kMax);
    read("ISO_HIST_DECREASE_MAX", pc.ISO_HIST_DECREASE_MAX, kMin, kMax);
    read("SAMPLE_SHAKE_TIME", pc.SAMPLE_SHAKE_TIME, 0, kMax);
    read("SAMPLE_BATH_TIME", pc.SAMPLE_BATH_TIME, 0, kMax);
    read("MAX_RACKS_IN_BATH", pc.MAX_RACKS_IN_BATH, 0, kMax);
    return pc;
}

bool Is_Three_Part_Code(const QString& codeString) {
    return codeString.trimmed().count(QLatin1Char('/')) >= 2;
}

QString Get_Channel_Code(int channel, const QString& codeString) {
    const qsizetype first = codeString.indexOf(QLatin1Char('/'));
    if (codeString.isEmpty() || first < 1)
        return QString();
    const qsizetype second = codeString.indexOf(QLatin1Char('/'), first + 1);
    QString piece;
    if (second >= 0) {
        if (channel == 2)
            piece = codeString.left(first);
        else if (channel == 5)
            piece = codeString.mid(first + 1);
        else if (channel == 15)
            piece = codeString.mid(second + 1);
    } else {
        if (channel == 5)
            piece = codeString.left(first);
        else if (channel == 15)
            piece = codeString.mid(first + 1);
    }
    const qsizetype slash = piece.indexOf(QLatin1Char('/'));
    if (slash == 0)
        piece.remove(0, 1);
    else if (slash > 0)
        piece.truncate(slash);
    return piece;
}

bool Code_Not_Worse(const QString& previous, const QString& expected, int iso5Sample) {
    const std::optional<std::int64_t> a = wholeNumber(previous);
    const std::optional<std::int64_t> b = wholeNumber(expected);
    if (!a || !b)
        return false;
    const qint64 limit = iso5Sample;
    return *a == *b || (*a < limit && *b < limit) || *a < *b;
}

bool History_Check(const QString& lastCodeString, const QString& historyCaption,
                   const PcSettings& settings) {
    const QString& p = lastCodeString;
    if (p.isEmpty())
        return true;
    if (!p.contains(QLatin1Char('/')))
        return false;
    QString previous;
    const qsizetype first = p.indexOf(QLatin1Char('/'));
    if (Is_Three_Part_Code(p)) {
        const qsizetype second = p.indexOf(QLatin1Char('/'), first + 1);
        previous = p.mid(first + 1, second - first - 1);
    } else {
        previous = p.left(first);
    }
    QString expected = QString::number(settings.ISO5_SAMPLE - 1);
    const QString history = historyCaption.trimmed();
    if (history != QLatin1String("No Hist") && history != QLatin1String("Not Entered"))
        expected = Get_Channel_Code(5, history);
    return Code_Not_Worse(previous.trimmed(), expected.trimmed(), settings.ISO5_SAMPLE);
}

bool Check_Limits(const QString& runType, int code2, int code5, int code15,
                  const PcSettings& settings) {
    const bool check = runType.toUpper() == QLatin1String("CHECK");
    const int limit2 = check ? settings.ISO2_CHECK : settings.ISO2_FLUSH;
    const int limit5 = check ? settings.ISO5_CHECK : settings.ISO5_FLUSH;
    const int limit15 = check ? settings.ISO15_CHECK : settings.ISO15_FLUSH;
    return code2 <= limit2 && code5 <= limit5 && code15 <= limit15;
}

HistoryColours historyColours(const QString& iso5, const QString& iso15,
                              const PcSettings& settings) {
    constexpr Rgb orange{255, 140, 0}, green{0, 223, 14}, yellow{255, 255, 0}, red{255, 0, 0},
        black{0, 0, 0}, white{255, 255, 255};
    const std::optional<std::int64_t> a = wholeNumber(iso5);
    const std::optional<std::int64_t> b = wholeNumber(iso15);
    if (iso5.trimmed().isEmpty() || iso15.trimmed().isEmpty() || !a || !b)
        return {orange, black};
    if (*a < settings.ISO5_SAMPLE && *b < settings.ISO15_SAMPLE)
        return {green, black};
    if (*a < 20 && *b < 20)
        return {yellow, black};
    if (*b >= 18 && *a > 19)
        return {red, white};
    return {yellow, black};
}

double histogramFullScale(double v) {
    static const double ladder[] = {25,     50,     100,    200,    500,    1000,   2000,   3000,
                                    4000,   5000,   7000,   10000,  13000,  16000,  20000,  25000,
                                    30000,  35000,  40000,  50000,  60000,  70000,  80000,  90000,
                                    100000, 120000, 140000, 160000, 180000, 200000, 250000, 300000};
    if (v >= 0) {
        for (double top : ladder) {
            if (v <= top)
                return top;
        }
    }
    return 500000;
}
