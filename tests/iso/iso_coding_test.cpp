#include "iso/IsoCoding.h"

#include <gtest/gtest.h>

namespace {

// A check count as the counter prints it; field 31 holds its two-code text.
const QString kReport = QStringLiteral(
    "!LPR1,00:00:28.76,BP,RP,GP,LP,8,C,2.00,5.00,15.00,25.00,50.00,100.00,100.00,100.00,"
    "4446,908,51,13,0,0,0,0,20.00,03/26/04,12:05:03,LAB.TECH,22222222,CHECK,,ISO Code: 13/9,");

// kReport with some fields replaced.
QString reportWith(std::initializer_list<std::pair<int, QString>> changes) {
    QStringList fields = kReport.split(QLatin1Char(','));
    for (const auto& [index, value] : changes)
        fields[index] = value;
    return fields.join(QLatin1Char(','));
}

TEST(IsoCoding, NumericTextAcceptsWhatTheBenchAccepts) {
    const QStringList numeric = {"12", " 12 ", "+3",  "-3",     "1.5",   ".5",
                                 "5.", "1e3",  "1E3", "1.5E-2", "\t7\t", "20.00"};
    const QStringList notNumeric = {"",    " ",   "1/2", "12a", "e3",  "1e",
                                    "--1", "1 2", ".",   "+",   "\r\n"};
    for (const QString& text : numeric)
        EXPECT_TRUE(isNumericText(text)) << text.toStdString();
    for (const QString& text : notNumeric)
        EXPECT_FALSE(isNumericText(text)) << text.toStdString();
}

TEST(IsoCoding, RoundingGoesToTheEvenNeighbour) {
    const std::pair<double, double> cases[] = {{0.5, 0},    {1.5, 2},    {2.5, 2},
                                               {3.5, 4},    {-1.5, -2},  {-2.5, -2},
                                               {2.4999, 2}, {2.5001, 3}, {7.0, 7}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(roundHalfEven(value), expected) << value;

    const std::tuple<std::int64_t, std::int64_t, std::int64_t> divisions[] = {
        {1, 2, 0},
        {3, 2, 2},
        {5, 2, 2},
        {7, 2, 4},
        {908, 20, 45},
        {51, 20, 3},
        {10, 20, 0},
        {30, 20, 2},
        {50, 20, 2},
        {-3, 2, -2},
        {9000000000000, 7, 1285714285714}};
    for (const auto& [count, volume, expected] : divisions)
        EXPECT_EQ(dividedHalfEven(count, volume), expected) << count << "/" << volume;
}

TEST(IsoCoding, CodeOfOneChannel) {
    struct Case {
        const char* count;
        const char* volume;
        const char* code;
    };
    const Case cases[] = {
        // The whole-number table's own choices and the rounding of the ratio.
        {"0", "5", ""},
        {"1", "5", "7"}, // 0.2 -> 0
        {"5", "2", "8"}, // 2.5 -> 2
        {"7", "2", "9"}, // 3.5 -> 4
        {"1", "1", "7"},
        {"2", "1", "8"},
        {"3", "1", "8"},
        {"4", "1", "9"},
        {"5", "1", "10"},
        // Inclusive bounds of every row.
        {"10", "1", "10"},
        {"11", "1", "11"},
        {"20", "1", "11"},
        {"21", "1", "12"},
        {"40", "1", "12"},
        {"41", "1", "13"},
        {"80", "1", "13"},
        {"81", "1", "14"},
        {"160", "1", "14"},
        {"161", "1", "15"},
        {"320", "1", "15"},
        {"321", "1", "16"},
        {"640", "1", "16"},
        {"641", "1", "17"},
        {"1300", "1", "17"},
        {"1301", "1", "18"},
        {"2500", "1", "18"},
        {"2501", "1", "19"},
        {"5000", "1", "19"},
        {"5001", "1", "20"},
        {"10000", "1", "20"},
        {"10001", "1", "21"},
        {"20000", "1", "21"},
        {"20001", "1", "22"},
        {"40000", "1", "22"},
        {"40001", "1", "23"},
        {"80000", "1", "23"},
        {"80001", "1", "24"},
        {"160000", "1", "24"},
        {"160001", "1", "25"},
        {"320000", "1", "25"},
        {"320001", "1", ""},
        // Texts as they stand in a record; counts beyond 16 bits.
        {" 908 ", "20.00", "13"},
        {"4446", "20.00", "15"},
        {"240000", "8.00", "22"},
        {"2560000", "8", "25"},
        {"1.5E2", "10", "11"},
        {"9", "2", "9"},   // 4.5 -> 4, not 5
        {"21", "2", "10"}, // 10.5 -> 10, not 11
        {"4.5", "1", "9"}, // the count itself rounds to 4 first
        {"2.5", "1", "8"},
        {"100", "1.5", "13"}, // volume 2
        {"100", "0.5", ""},   // volume rounds to 0
        {"100", "0", ""},
        {"-5", "1", ""},
        // Not numbers.
        {"", "20", ""},
        {"abc", "20", ""},
        {"100", "", ""},
        {"100", "x", ""},
        {"1e300", "1", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get_ISO_Code(c.count, c.volume), c.code) << c.count << " / " << c.volume;
}

TEST(IsoCoding, RangeOfACodeIsWhatCodesToIt) {
    std::int64_t next = 0;
    for (int code = 7; code <= 25; ++code) {
        const std::optional<PerMlRange> range = perMlRangeOfCode(code);
        ASSERT_TRUE(range) << code;
        // The rows follow one another without a gap.
        EXPECT_EQ(range->lowest, next) << code;
        EXPECT_LE(range->lowest, range->highest) << code;
        for (std::int64_t perMl :
             {range->lowest, (range->lowest + range->highest) / 2, range->highest})
            EXPECT_EQ(isoCodeForPerMl(perMl), QString::number(code)) << perMl;
        EXPECT_NE(isoCodeForPerMl(range->highest + 1), QString::number(code)) << code;
        next = range->highest + 1;
    }
    EXPECT_EQ(isoCodeForPerMl(next), "");
    for (int code : {-1, 0, 6, 26, 30})
        EXPECT_FALSE(perMlRangeOfCode(code)) << code;
}

TEST(IsoCoding, CounterCodeTextParts) {
    struct Case {
        const char* text;
        const char* first;
        const char* second;
        const char* third;
    };
    const Case cases[] = {
        {"13/9", "13", "9", ""},
        {"18/16/13", "18", "16", "13"},
        {"20/18/16/13", "20", "16", "13"},
        {"18", "18", "", ""},
        {"", "", "", ""},
        {"18/16/13  ", "18", "16", "13"},
        {" 18/16/13", "18", "16", "13"}, // a leading blank does not cut the last code short
        {"a/b/c/d/e", "a", "c", "d/e"},
        {"18//13", "18", "", "13"},
    };
    for (const Case& c : cases) {
        const CounterCodeParts parts = splitCounterCodeText(c.text);
        EXPECT_EQ(parts.first, c.first) << c.text;
        EXPECT_EQ(parts.second, c.second) << c.text;
        EXPECT_EQ(parts.third, c.third) << c.text;
    }
}

TEST(IsoCoding, ReadingTheRecordsCodes) {
    struct Case {
        const char* name;
        QString record;
        int isoField;
        QString codes; // code2|code5|code15 after normalising
        QString codeString;
        CountVerdict verdict;
    };
    // Counts of 2000, 500 and 60 per mL in 20 mL: 18/16/13 by the bench's table.
    auto clean = [](std::initializer_list<std::pair<int, QString>> changes) {
        QStringList fields = kReport.split(QLatin1Char(','));
        fields[16] = "40000";
        fields[17] = "10000";
        fields[18] = "1200";
        fields[19] = "300";
        for (const auto& [index, value] : changes)
            fields[index] = value;
        return fields.join(QLatin1Char(','));
    };
    // One particle of each size in 20 mL: the bench's 7/7/7, any counter code up to 8.
    auto tiny = [](const QString& isoField) {
        return reportWith({{16, "1"}, {17, "1"}, {18, "1"}, {19, "0"}, {31, isoField}});
    };
    const Case cases[] = {
        {"two-part counter code", kReport, 31, "13|9|", "13/9", CountVerdict::Unreadable},
        {"three-part counter code", clean({{31, "ISO Code: 18/16/13"}}), 31, "18|16|13", "18/16/13",
         CountVerdict::Usable},
        {"four-part counter code", clean({{31, "ISO Code: 18/17/16/13"}}), 31, "18|16|13",
         "18/17/16/13", CountVerdict::Usable},
        {"codes are normalised", clean({{31, "ISO Code: 18.0/ 16/13"}}), 31, "18|16|13",
         "18.0/ 16/13", CountVerdict::Usable},
        {"no ISO field: computed", reportWith({{31, ""}}), -1, "15|13|8", "15/13/8",
         CountVerdict::Usable},
        {"first ISO field counts", clean({{30, "ISO Code: 19/17/14"}, {31, "ISO Code: 2/2/2"}}), 30,
         "19|17|14", "19/17/14", CountVerdict::Usable},
        {"all codes below 3", tiny("ISO Code: 2/2/2"), 31, "2|2|2", "2/2/2",
         CountVerdict::InvalidCount},
        {"one code at 3", tiny("ISO Code: 2/2/3"), 31, "2|2|3", "2/2/3", CountVerdict::Usable},
        {"code not a number", clean({{31, "ISO Code: 18/x/13"}}), 31, "18|x|13", "18/x/13",
         CountVerdict::Unreadable},
        {"ISO field without \": \"", clean({{31, "ISO 18/16/13"}}), 31, "||", "",
         CountVerdict::Unreadable},
        {"counts that give no code", reportWith({{18, "0"}, {31, ""}}), -1, "15|13|", "15/13/",
         CountVerdict::Unreadable},
        {"short record", "!LPR1,00:00:28.76", -1, "||", "//", CountVerdict::Unreadable},
        // Codes beyond int must not wrap into plausible ones.
        {"codes beyond int", clean({{31, "ISO Code: 4294967314/4294967312/4294967309"}}), 31,
         "4294967314|4294967312|4294967309", "4294967314/4294967312/4294967309",
         CountVerdict::Unreadable},
        {"code above 30", clean({{31, "ISO Code: 31/16/13"}}), 31, "31|16|13", "31/16/13",
         CountVerdict::Unreadable},
        {"negative code", clean({{31, "ISO Code: 18/-1/13"}}), 31, "18|-1|13", "18/-1/13",
         CountVerdict::Unreadable},
        {"codes 30 and 0 are read", clean({{16, "8000000"}, {18, "0"}, {31, "ISO Code: 30/16/0"}}),
         31, "30|16|0", "30/16/0", CountVerdict::Usable},
        // Readable codes do not make unreadable counts usable.
        {"readable codes, count not a number", clean({{31, "ISO Code: 18/16/13"}, {19, "x"}}), 31,
         "18|16|13", "18/16/13", CountVerdict::InvalidCount},
        {"readable codes, volume 0", clean({{31, "ISO Code: 18/16/13"}, {24, "0.00"}}), 31,
         "18|16|13", "18/16/13", CountVerdict::InvalidCount},
        {"readable codes, fields shifted", "xx,yy," + clean({{31, "ISO Code: 18/16/13"}}), 33,
         "18|16|13", "18/16/13", CountVerdict::InvalidCount},
        {"tag first: \"!S\" later on the line drops nothing",
         clean({{27, "!S"}, {31, "ISO Code: 18/16/13"}}), 31, "18|16|13", "18/16/13",
         CountVerdict::Usable},
        // Codes the report's own counts cannot give.
        {"no particles under a code",
         reportWith({{16, "0"}, {17, "0"}, {18, "0"}, {19, "0"}, {31, "ISO Code: 18/16/13"}}), 31,
         "18|16|13", "18/16/13", CountVerdict::InvalidCount},
        {"counts of 15/13/8 under 18/16/13", reportWith({{31, "ISO Code: 18/16/13"}}), 31,
         "18|16|13", "18/16/13", CountVerdict::InvalidCount},
        {"one channel two codes off", clean({{31, "ISO Code: 18/16/15"}}), 31, "18|16|15",
         "18/16/15", CountVerdict::InvalidCount},
        {"the counter's own rounding, one code up", reportWith({{31, "ISO Code: 15/13/9"}}), 31,
         "15|13|9", "15/13/9", CountVerdict::Usable},
        {"the counter's own rounding, one code down", clean({{31, "ISO Code: 17/15/12"}}), 31,
         "17|15|12", "17/15/12", CountVerdict::Usable},
        {"no particles, code 0", reportWith({{18, "0"}, {31, "ISO Code: 15/13/0"}}), 31, "15|13|0",
         "15/13/0", CountVerdict::Usable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodedRecord coded = codeCounterRecord(c.record);
        EXPECT_EQ(coded.isoFieldIndex, c.isoField);
        EXPECT_EQ(QStringList({coded.code2, coded.code5, coded.code15}).join('|'), c.codes);
        EXPECT_EQ(coded.codeString, c.codeString);
        EXPECT_EQ(coded.verdict(), c.verdict);
        EXPECT_EQ(coded.codesNumeric, c.verdict != CountVerdict::Unreadable);
        EXPECT_EQ(coded.codeProblem.isEmpty(), coded.codesNumeric);
    }

    const CodedRecord twoPart = codeCounterRecord(kReport);
    EXPECT_EQ(twoPart.refusalMessage(), "Invalid file configuration.  See Administrator");
    EXPECT_TRUE(twoPart.codeProblem.contains("15 um")) << twoPart.codeProblem.toStdString();
    EXPECT_EQ(codeCounterRecord(reportWith({{31, "ISO Code: 2/2/2"}})).refusalMessage(),
              "An invalid count was generated.");
    const CodedRecord usable = codeCounterRecord(clean({{31, "ISO Code: 18/16/13"}}));
    EXPECT_EQ(usable.refusalMessage(), "");
    EXPECT_EQ(usable.iso, (std::array<std::int64_t, 3>{18, 16, 13}));
    EXPECT_EQ(usable.contradiction, "");
    const CodedRecord zeros = codeCounterRecord(
        reportWith({{16, "0"}, {17, "0"}, {18, "0"}, {19, "0"}, {31, "ISO Code: 18/16/13"}}));
    EXPECT_EQ(zeros.refusalMessage(), "An invalid count was generated.");
    EXPECT_TRUE(zeros.contradiction.contains("2 um code 18 under the count 0 in 20 mL"))
        << zeros.contradiction.toStdString();
}

// The counter codes the exact count per mL against the scale's fractional bounds, the bench
// the count rounded to whole particles: one code apart at most, more only where the bench's
// table ends.
TEST(IsoCoding, CounterCodeFitsItsCount) {
    struct Case {
        std::int64_t code;
        std::int64_t count;
        std::int64_t volume;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, 20, true},       {7, 0, 20, false},       {18, 0, 20, false},
        {9, 51, 20, true}, // 2.55/mL: the counter's 9, the bench's 8
        {8, 51, 20, true},      {10, 51, 20, false},     {6, 51, 20, false},
        {0, 1, 20, true}, // 0.05/mL: the bench stops at 7, the counter goes on down
        {4, 1, 20, true},       {8, 1, 1, true},         {9, 1, 1, false},
        {13, 908, 20, true},    {12, 908, 20, true},     {14, 908, 20, true},
        {15, 908, 20, false},   {11, 908, 20, false},    {25, 320000, 1, true},
        {26, 320001, 1, true},  {25, 320001, 1, true},   {24, 320001, 1, false},
        {23, 160001, 1, false}, {0, 6400000, 20, false}, {7, 5, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(counterCodeFitsCount(c.code, c.count, c.volume), c.fits)
            << c.code << " for " << c.count << " in " << c.volume;
}

// A diluted sample run is coded from the counts that are saved (ten times the report's); the
// counter's own code is still held against the counts it reported.
TEST(IsoCoding, DilutedSampleIsCodedFromTheSavedCounts) {
    // 20000, 2700 and 300 in 20 mL: 17/14/11 as reported, 20/18/14 ten times over.
    auto report = [](const QString& isoField, const char* count15 = "300") {
        return reportWith({{16, "20000"}, {17, "2700"}, {18, count15}, {19, "50"}, {31, isoField}});
    };
    struct Case {
        const char* name;
        QString record;
        bool diluted;
        bool sampleRun;
        QString codeString;
        CountVerdict verdict;
    };
    const Case cases[] = {
        {"sample run", report("ISO Code: 17/14/11"), true, true, "20/18/14", CountVerdict::Usable},
        {"undiluted", report("ISO Code: 17/14/11"), false, true, "17/14/11", CountVerdict::Usable},
        {"check run keeps the counter's code", report("ISO Code: 17/14/11"), true, false,
         "17/14/11", CountVerdict::Usable},
        {"no ISO field", report(""), true, true, "20/18/14", CountVerdict::Usable},
        // The counter's code of the diluted fluid, not of the saved counts, must fit.
        {"the diluted code as the counter's", report("ISO Code: 20/18/14"), true, true, "20/18/14",
         CountVerdict::InvalidCount},
        {"no 15 um particles", report("ISO Code: 17/14/0", "0"), true, true, "20/18/0",
         CountVerdict::Usable},
        {"two codes stay unreadable", report("ISO Code: 14/11"), true, true, "14/11",
         CountVerdict::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodedRecord coded = codeCounterRecord(c.record, c.diluted, c.sampleRun);
        EXPECT_EQ(coded.codeString, c.codeString);
        EXPECT_EQ(coded.verdict(), c.verdict);
        // The record handed to the logs is the counter's line as sent.
        EXPECT_EQ(coded.record, c.record);
    }
    const CodedRecord diluted = codeCounterRecord(report("ISO Code: 17/14/11"), true, true);
    EXPECT_EQ(diluted.iso, (std::array<std::int64_t, 3>{20, 18, 14}));
    EXPECT_EQ(QStringList({diluted.code2, diluted.code5, diluted.code15}).join('|'), "20|18|14");
}

TEST(IsoCoding, StartEchoIsDroppedFromTheRecord) {
    const QString received =
        QStringLiteral("!S\r\n") + reportWith({{31, "ISO Code: 15/13/9"}}) + QStringLiteral("\r");
    const CodedRecord coded = codeCounterRecord(received);
    EXPECT_EQ(coded.record, QStringLiteral("\r\n") + received.mid(4));
    ASSERT_EQ(coded.fields.size(), 33);
    EXPECT_EQ(coded.fields.join(','), coded.record);
    EXPECT_EQ(coded.fields[16], "4446");
    EXPECT_EQ(coded.codeString, "15/13/9");
    EXPECT_EQ(coded.verdict(), CountVerdict::Usable);
    EXPECT_EQ(coded.perMl[1], 45);

    // Without the echo nothing is dropped.
    EXPECT_EQ(codeCounterRecord(kReport).record, kReport);
}

TEST(IsoCoding, CountsPerMillilitre) {
    struct Case {
        const char* name;
        QString record;
        bool diluted;
        bool sampleRun;
        bool valid;
        std::int64_t volume;
        std::array<std::int64_t, 6> raw;
        std::array<std::int64_t, 7> perMl;
    };
    const Case cases[] = {
        {"check count",
         kReport,
         false,
         false,
         true,
         20,
         {4446, 908, 51, 13, 0, 0},
         {222, 45, 3, 1, 0, 0, 0}},
        {"50 um below 10 per mL drops 100 um",
         reportWith({{20, "49"}, {21, "30"}, {24, "5.00"}}),
         false,
         false,
         true,
         5,
         {4446, 908, 51, 13, 49, 0},
         {889, 182, 10, 3, 10, 0, 0}},
        {"50 um at 10 per mL keeps 100 um",
         reportWith({{20, "50"}, {21, "30"}, {24, "5.00"}}),
         false,
         false,
         true,
         5,
         {4446, 908, 51, 13, 50, 30},
         {889, 182, 10, 3, 10, 6, 0}},
        {"50 um read trimmed",
         reportWith({{20, " 50 "}, {21, "30"}, {24, "5"}}),
         false,
         false,
         true,
         5,
         {4446, 908, 51, 13, 50, 30},
         {889, 182, 10, 3, 10, 6, 0}},
        {"diluted sample run x10 beyond 16 bits",
         reportWith({{16, "40000"}, {17, "3277"}, {20, "800"}, {21, "100"}, {24, "8.00"}}),
         true,
         true,
         true,
         8,
         {400000, 32770, 510, 130, 8000, 1000},
         {50000, 4096, 64, 16, 1000, 125, 0}},
        {"dilution ignored for a check run",
         reportWith({{16, "40000"}, {24, "8.00"}}),
         true,
         false,
         true,
         8,
         {40000, 908, 51, 13, 0, 0},
         {5000, 114, 6, 2, 0, 0, 0}},
        {"volume 0", reportWith({{24, "0.00"}}), false, false, false, 0, {}, {}},
        {"volume not a number", reportWith({{24, "n/a"}}), false, false, false, 0, {}, {}},
        {"count not a number", reportWith({{19, "?"}}), false, false, false, 20, {}, {}},
        {"no count fields", "!LPR1,00:00:28.76,BP", false, false, false, 0, {}, {}},
        {"negative count", reportWith({{18, "-51"}}), false, false, false, 20, {}, {}},
        {"a field too many", kReport + ",", false, false, false, 0, {}, {}},
        {"not starting with the tag", "xx," + kReport.mid(6), false, false, false, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodedRecord coded = codeCounterRecord(c.record, c.diluted, c.sampleRun);
        EXPECT_EQ(coded.countsValid, c.valid);
        EXPECT_EQ(coded.volume, c.volume);
        EXPECT_EQ(coded.rawCounts, c.raw);
        EXPECT_EQ(coded.perMl, c.perMl);
    }
    EXPECT_TRUE(codeCounterRecord(kReport).hasCounts);
    EXPECT_FALSE(codeCounterRecord("!LPR1,00:00:28.76,BP").hasCounts);
}

} // namespace
