// orvane-admin's "code" command: counter report lines read from a file (or given as one word),
// coded and judged as the bench does, with the NAS 1638 and SAE AS4059 classes beside them.
// Checked against the pure functions: the classes printed are those of the counts, codes computed
// from the counts are the ISO 4406 codes of the counts per millilitre, and the AS4059 classes of
// the 5 and 15 um counts agree with those counts' ISO codes (a higher code never comes with a
// lower class).
//
// Input: the first byte chooses dilution and whether the text is a file or one word; the rest
// is the text (Latin-1, as the command reads a file).

#include "FuzzSupport.h"

#include "AdminCommands.h"
#include "iso/CleanlinessClasses.h"
#include "iso/IsoCoding.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <utility>

namespace {

QTemporaryDir* folder() {
    static QTemporaryDir* dir = new QTemporaryDir();
    return dir;
}

// The counts per millilitre each ISO code stands for, from the coding itself.
const QHash<QString, std::pair<std::int64_t, std::int64_t>>& codeBounds() {
    static const auto* bounds = [] {
        auto* b = new QHash<QString, std::pair<std::int64_t, std::int64_t>>();
        for (std::int64_t perMl = 0; perMl <= 320'000; ++perMl) {
            const QString code = isoCodeForPerMl(perMl);
            auto it = b->find(code);
            if (it == b->end())
                b->insert(code, {perMl, perMl});
            else
                it->second = perMl;
        }
        return b;
    }();
    return *bounds;
}

// The AS4059 class of one size code as an index in the class order, ">12" last.
int as4059Index(const QString& name) {
    static const QStringList order{"000", "00", "0", "1", "2",  "3",  "4",  "5",
                                   "6",   "7",  "8", "9", "10", "11", "12", ">12"};
    const int i = int(order.indexOf(name));
    if (i < 0)
        __builtin_trap();
    return i;
}

// The class of `count` in volume mL for size code `size` (0 = B, the 5 um channel).
int as4059ClassOf(int size, std::int64_t count, std::int64_t volume) {
    std::array<std::int64_t, 6> counts{};
    counts[std::size_t(size) + 1] = count;
    return as4059Index(cleanlinessClasses(counts, volume).as4059[std::size_t(size)]);
}

// The smallest and largest count whose count per mL (halves to even) lies in [low, high].
std::pair<std::int64_t, std::int64_t> countsFor(std::int64_t low, std::int64_t high,
                                                std::int64_t volume) {
    std::int64_t first = std::max<std::int64_t>(0, low * volume - volume);
    while (dividedHalfEven(first, volume) < low)
        ++first;
    std::int64_t last = high * volume + volume;
    while (dividedHalfEven(last, volume) > high)
        --last;
    return {first, last};
}

void checkAgreement(const CodedRecord& coded, const CleanlinessClasses& classes, bool diluted) {
    if (!coded.countsValid || !classes.valid)
        return;
    // Codes that the command says come from the counts are those of the counts per mL.
    const bool computed = coded.isoFieldIndex < 0 || coded.codedFromSavedCounts;
    if (computed && (!diluted || coded.codedFromSavedCounts)) {
        const QString codes[] = {coded.code2, coded.code5, coded.code15};
        for (int i = 0; i < 3; ++i) {
            if (coded.rawCounts[std::size_t(i)] > 0 &&
                codes[i] != isoCodeForPerMl(coded.perMl[std::size_t(i)]))
                __builtin_trap();
        }
    }
    // The 5 and 15 um counts: size codes B and C.
    if (coded.volume > 1'000'000)
        return; // the bounds below would overflow
    for (int size = 0; size < 2; ++size) {
        const std::int64_t count = coded.rawCounts[std::size_t(size) + 1];
        const QString code = isoCodeForPerMl(dividedHalfEven(count, coded.volume));
        if (code.isEmpty())
            continue;
        const auto [low, high] = codeBounds().value(code);
        const auto [first, last] = countsFor(low, high, coded.volume);
        const int cls = as4059Index(classes.as4059[std::size_t(size)]);
        if (cls < as4059ClassOf(size, first, coded.volume) ||
            cls > as4059ClassOf(size, last, coded.volume))
            __builtin_trap();
    }
}

// The lines the command reads, as it reads them: split after each line feed, the line end cut,
// empty lines skipped.
QStringList reportLines(const QString& text) {
    QStringList lines;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        end = end < 0 ? text.size() : end + 1;
        QString line = text.mid(at, end - at);
        at = end;
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

QString printedValue(const QStringList& block, const QString& label) {
    for (const QString& line : block) {
        if (line.startsWith(label))
            return line.mid(label.size());
    }
    return QString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool diluted = data[0] & 1;
    const bool asFile = !(data[0] & 2);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QString text = QString::fromLatin1(bytes);

    QStringList args;
    if (diluted)
        args << QStringLiteral("--diluted");
    if (asFile) {
        const QString path = folder()->filePath(QStringLiteral("reports.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
        file.close();
        args << QStringLiteral("--file") << path;
    } else {
        // One report as one word: the command takes it whole, line breaks and all.
        if (text.isEmpty() || text.startsWith(QLatin1Char('-')) || text.contains(QLatin1Char('\n')))
            return 0;
        args << text;
    }
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    const int exitCode = runCodeCommand(args, out, err);
    out.flush();
    err.flush();

    const QStringList lines = reportLines(text);
    if (lines.isEmpty()) {
        if (exitCode != 2 || !outText.isEmpty())
            __builtin_trap();
        return 0;
    }
    const QStringList blocks = outText.split(QStringLiteral("\n\n"));
    if (blocks.size() != lines.size())
        __builtin_trap();
    bool allAccepted = true;
    for (int i = 0; i < lines.size(); ++i) {
        const CodedRecord coded = codeCounterRecord(lines.at(i), diluted, diluted);
        const CleanlinessClasses classes = cleanlinessClasses(coded.rawCounts, coded.volume);
        allAccepted = allAccepted && coded.verdict() == CountVerdict::Usable;
        const QStringList block = blocks.at(i).split(QLatin1Char('\n'));
        if (block.value(0) != QStringLiteral("report %1: %2").arg(i + 1).arg(lines.at(i)))
            __builtin_trap();
        // The classes printed are those of the counts, shown only when the counts are valid.
        const QString as4059 = printedValue(block, QStringLiteral("  SAE AS4059:        "));
        const QString nas = printedValue(block, QStringLiteral("  NAS 1638:          class "));
        if (coded.countsValid && classes.valid) {
            if (as4059 != classes.as4059Text() || !nas.startsWith(classes.nas + QLatin1Char(' ')))
                __builtin_trap();
        } else if (!as4059.isEmpty() || !nas.isEmpty()) {
            __builtin_trap();
        }
        checkAgreement(coded, classes, diluted);
    }
    if (exitCode != (allAccepted ? 0 : 1))
        __builtin_trap();
    return 0;
}
