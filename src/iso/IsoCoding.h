#pragma once

// ISO 4406 coding of the counter's report: the code table, reading the counter's own code
// text, counts per millilitre. Pure functions, shared by the test window's process_data and by
// orvane-admin's "code" command, so that both judge a report the same way.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

// True when a text reads as a number the way the bench has always accepted one: blanks around
// it, an optional sign, digits with an optional decimal part, an optional exponent ("1.5E3").
bool isNumericText(const QString& text);

// Rounds to a whole number, halves to the even neighbour (0.5 -> 0, 1.5 -> 2, 2.5 -> 2).
double roundHalfEven(double value);

// A numeric text as a whole number (halves to even); nothing when the text is not numeric or
// the number is too large to carry exactly.
std::optional<std::int64_t> wholeNumber(const QString& text);

// count / volume rounded to a whole number, halves to even; exact for all 64-bit inputs.
// volume must be at least 1.
std::int64_t dividedHalfEven(std::int64_t count, std::int64_t volume);

// The ISO 4406 code of a count per millilitre (a whole number); "" above 320000 or below 0.
QString isoCodeForPerMl(std::int64_t perMl);

// The whole counts per millilitre the bench codes to one ISO code, both ends included.
struct PerMlRange {
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
};
// The range of a code of the table (7 to 25; code 7 starts at 0); nothing for any other code.
std::optional<PerMlRange> perMlRangeOfCode(int code);

// The ISO code of one channel from a count and a volume as they stand in the record; "" for
// anything that cannot be coded (not numeric, below 1, above the table).
QString Get_ISO_Code(const QString& count, const QString& volume);

// Whether the counter's own code of a channel can come from that channel's count in the volume.
// The counter codes the exact count per millilitre against the scale's fractional bounds (51
// in 20 mL, 2.55/mL, is its 9), the bench rounds to whole particles first (3/mL, its 8): the two
// differ by at most one code. Below 1.5/mL the bench's table stops at 7 while the counter goes on
// down, so any code up to 8 fits there; above the table only 25 and up; no particles only 0.
bool counterCodeFitsCount(std::int64_t counterCode, std::int64_t count, std::int64_t volume);

// The three codes read from the counter's own code text ("13/9", "18/16/13", "20/18/16/13").
struct CounterCodeParts {
    QString first;
    QString second;
    QString third;
};
CounterCodeParts splitCounterCodeText(const QString& codeText);

// Why the bench refuses a report, if it does.
enum class CountVerdict {
    Usable,
    // All three codes below 3, codes readable but the fields do not read as a report (not
    // 33 fields starting with "!LPR1", a count or the volume unreadable, the volume below 1),
    // or the counter's code contradicts its own counts: "An invalid count was generated."
    InvalidCount,
    // A code missing, not a number or outside 0 to 30:
    // "Invalid file configuration.  See Administrator"
    Unreadable,
};

// The fields of a counter report ("!LPR1" and 32 more; the last one is empty).
inline constexpr int kReportFields = 33;
// The codes a report may carry; beyond them a code is taken as unreadable, not cut down into
// a plausible one.
inline constexpr std::int64_t kLowestCode = 0;
inline constexpr std::int64_t kHighestCode = 30;

// Everything the bench derives from one counter record before judging it.
struct CodedRecord {
    // The record as handed on; a text that does not start with the report's tag but holds the
    // "!S" echo of the start command loses its first two characters.
    QString record;
    // record split at every ","; joining them with "," gives record back.
    QStringList fields;
    // Index of the first field containing "ISO", -1 when there is none (codes are computed).
    int isoFieldIndex = -1;

    // The 2, 5 and 15 um codes as texts: normalised ("18.0" -> "18") when numeric, otherwise
    // as read.
    QString code2;
    QString code5;
    QString code15;
    // The code string: the counter's code text as written, or "a/b/c" of the computed codes.
    QString codeString;
    // The codes are those of the diluted sample's saved counts, not the counter's own.
    bool codedFromSavedCounts = false;
    // All three codes read as numbers; iso holds them then.
    bool codesNumeric = false;
    std::array<std::int64_t, 3> iso{};
    // When a code is refused, which and why (for lab IT; the bench shows only its message).
    QString codeProblem;

    // The record has a field 16, so the counts per millilitre are formed.
    bool hasCounts = false;
    // Field 24 as a whole number; countsValid is false when the record is not shaped as a
    // report (kReportFields fields, the first "!LPR1"), when the volume is missing, not a
    // number or below 1, or when a raw count is not a whole number of at least 0.
    std::int64_t volume = 0;
    bool countsValid = false;
    // Why the counts could not be read (for lab IT), "" when they could.
    QString countProblem;
    // Which of the counter's codes its own counts cannot give (for lab IT), "" when they all fit.
    QString contradiction;
    // Raw counts of the 2, 5, 15, 25, 50 and 100 um channels (100 um forced to 0 when the
    // 50 um count is below 10 per millilitre), multiplied by 10 for a diluted sample run.
    std::array<std::int64_t, 6> rawCounts{};
    // Counts per millilitre of the 2, 5, 15, 25, 50, 100 and 200 um channels (200 um is 0).
    std::array<std::int64_t, 7> perMl{};

    CountVerdict verdict() const;
    // The alert the bench shows for a refused count, "" for a usable one.
    QString refusalMessage() const;
};

inline constexpr const char* kInvalidCountMessage = "An invalid count was generated.";
inline constexpr const char* kUnreadableRecordMessage =
    "Invalid file configuration.  See Administrator";

// Codes one counter record as the bench does. diluted applies the 1:10 dilution (raw counts
// x10) and is honoured only for sample runs (not for check and flush counts); the codes are
// then those of the multiplied counts, while the counter's own code is held against the counts
// it reported.
CodedRecord codeCounterRecord(const QString& counterRecord, bool diluted = false,
                              bool sampleRun = false);
