// orvane-admin code: shows how the bench codes and judges counter report lines, so lab IT
// can check what a counter sends.

#include "AdminCommands.h"

#include "iso/CleanlinessClasses.h"
#include "iso/IsoCoding.h"

#include <QFile>

namespace {

const char* const kChannels[] = {"2um", "5um", "15um", "25um", "50um", "100um", "200um"};

QString orNone(const QString& code) {
    return code.isEmpty() ? QStringLiteral("(none)") : code;
}

QString countsProblem(const CodedRecord& coded) {
    if (!coded.hasCounts)
        return QStringLiteral("the record has no count fields");
    return coded.countProblem;
}

// Prints one report; true when the bench would accept it.
bool describe(int number, const QString& line, bool diluted, QTextStream& out) {
    const CodedRecord coded = codeCounterRecord(line, diluted, diluted);
    out << "report " << number << ": " << line << "\n";
    out << "  codes (2/5/15 um): " << orNone(coded.code2) << " " << orNone(coded.code5) << " "
        << orNone(coded.code15)
        << (coded.codedFromSavedCounts ? QStringLiteral("  (of the counts saved, diluted 1:10)")
            : coded.isoFieldIndex >= 0
                ? QStringLiteral("  (the counter's own, field %1)").arg(coded.isoFieldIndex)
                : QStringLiteral("  (computed from the counts)"))
        << "\n";
    out << "  code string:       " << coded.codeString << "\n";
    if (coded.countsValid) {
        QStringList perMl;
        for (int i = 0; i < 7; ++i)
            perMl << QStringLiteral("%1 %2").arg(QLatin1String(kChannels[i])).arg(coded.perMl[i]);
        out << "  counts per mL:     " << perMl.join(QStringLiteral(", ")) << "  (volume "
            << coded.volume << " mL" << (diluted ? ", diluted 1:10" : "") << ")\n";
    } else {
        out << "  counts per mL:     not available: " << countsProblem(coded) << "\n";
    }
    // Shown for information only: the bench neither sends nor judges these classes.
    const CleanlinessClasses classes = cleanlinessClasses(coded.rawCounts, coded.volume);
    if (coded.countsValid && classes.valid) {
        out << "  NAS 1638:          class " << classes.nas
            << "  (5-15/15-25/25-50/50-100/>100 um: "
            << QStringList(classes.nasRanges.begin(), classes.nasRanges.end()).join(' ') << ")\n";
        out << "  SAE AS4059:        " << classes.as4059Text() << "\n";
    } else {
        out << "  classes:           not available\n";
    }
    switch (coded.verdict()) {
    case CountVerdict::Usable:
        out << "  bench:             accepted\n";
        return true;
    case CountVerdict::InvalidCount:
        out << "  bench:             refused with \"" << coded.refusalMessage() << "\": "
            << (!coded.countsValid               ? countsProblem(coded)
                : !coded.contradiction.isEmpty() ? coded.contradiction
                                                 : QStringLiteral("all three codes are below 3"))
            << "\n";
        return false;
    case CountVerdict::Unreadable:
        out << "  bench:             refused with \"" << coded.refusalMessage()
            << "\": " << coded.codeProblem << "\n";
        return false;
    }
    return false;
}

const char* const kCodeUsage =
    "usage: orvane-admin code [--diluted] \"REPORT LINE\"\n"
    "       orvane-admin code [--diluted] --file FILE\n"
    "       orvane-admin code [--diluted] -          (report lines on standard input)\n"
    "Codes counter report lines as the bench does: ISO 4406 codes, counts per mL, the\n"
    "cleanliness classes, and whether the bench accepts the count. Exit 1 when one is\n"
    "refused.\n"
    "  --diluted  the sample was diluted 1:10\n";

int codeCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString usage = QString::fromLatin1(kCodeUsage);
    if (asksForHelp(args))
        return showUsage(out, usage);
    QStringList words = args;
    const bool diluted = words.removeAll(QStringLiteral("--diluted")) > 0;
    QStringList reports;
    if (words.size() == 2 && words[0] == QLatin1String("--file")) {
        QFile file(words[1]);
        if (!file.open(QIODevice::ReadOnly)) {
            err << "orvane-admin code: cannot read " << words[1] << "\n";
            return 2;
        }
        while (!file.atEnd())
            reports << QString::fromLatin1(file.readLine());
    } else if (words.size() == 1 && words[0] == QLatin1String("-")) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            err << "orvane-admin code: cannot read standard input\n";
            return 2;
        }
        while (!input.atEnd())
            reports << QString::fromLatin1(input.readLine());
    } else if (words.size() == 1 && !words[0].startsWith(QLatin1Char('-'))) {
        reports << words[0];
    } else {
        return refuseUsage(err, usage,
                           words.isEmpty() ? QStringLiteral("no report line given")
                                           : QStringLiteral("unknown options or arguments: %1")
                                                 .arg(words.join(QLatin1Char(' '))));
    }

    int number = 0;
    bool allAccepted = true;
    for (QString report : reports) {
        // Only the line end goes; blanks inside a report belong to its fields.
        while (report.endsWith(QLatin1Char('\n')) || report.endsWith(QLatin1Char('\r')))
            report.chop(1);
        if (report.isEmpty())
            continue;
        if (number > 0)
            out << "\n";
        allAccepted = describe(++number, report, diluted, out) && allAccepted;
    }
    if (number == 0) {
        err << "orvane-admin code: no report line given\n";
        return 2;
    }
    return allAccepted ? 0 : 1;
}

} // namespace

int runCodeCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    return codeCommand(args, out, err);
}
