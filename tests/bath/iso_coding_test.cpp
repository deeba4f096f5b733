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
    const Case cases[] = {
        {"two-part counter code", kReport, 31, "13|9|", "13/9", CountVerdict::Unreadable},
        {"three-part counter code", reportWith({{31, "ISO Code: 18/16/13"}}), 31, "18|16|13",
         "18/16/13", CountVerdict::Usable},
        {"four-part counter code", reportWith({{31, "ISO Code: 20/18/16/13"}}), 31, "20|16|13",
         "20/18/16/13", CountVerdict::Usable},
        {"codes are normalised", reportWith({{31, "ISO Code: 18.0/ 16/13"}}), 31, "18|16|13",
         "18.0/ 16/13", CountVerdict::Usable},
        {"no ISO field: computed", reportWith({{31, ""}}), -1, "15|13|8", "15/13/8",
         CountVerdict::Usable},
        {"first ISO field counts", reportWith({{30, "ISO Code: 19/17/14"}}), 30, "19|17|14",
         "19/17/14", CountVerdict::Usable},
        {"all codes below 3", reportWith({{31, "ISO Code: 2/2/2"}}), 31, "2|2|2", "2/2/2",
         CountVerdict::InvalidCount},
        {"one code at 3", reportWith({{31, "ISO Code: 2/2/3"}}), 31, "2|2|3", "2/2/3",
         CountVerdict::Usable},
        {"code not a number", reportWith({{31, "ISO Code: 18/x/13"}}), 31, "18|x|13", "18/x/13",
         CountVerdict::Unreadable},
        {"ISO field without \": \"", reportWith({{31, "ISO 18/16/13"}}), 31, "||", "",
         CountVerdict::Unreadable},
        {"counts that give no code", reportWith({{18, "0"}, {31, ""}}), -1, "15|13|", "15/13/",
         CountVerdict::Unreadable},
        {"short record", "!LPR1,00:00:28.76", -1, "||", "//", CountVerdict::Unreadable},
        // Codes beyond int must not wrap into plausible ones.
        {"codes beyond int", reportWith({{31, "ISO Code: 4294967314/4294967312/4294967309"}}), 31,
         "4294967314|4294967312|4294967309", "4294967314/4294967312/4294967309",
         CountVerdict::Unreadable},
        {"code above 30", reportWith({{31, "ISO Code: 31/16/13"}}), 31, "31|16|13", "31/16/13",
         CountVerdict::Unreadable},
        {"negative code", reportWith({{31, "ISO Code: 18/-1/13"}}), 31, "18|-1|13", "18/-1/13",
         CountVerdict::Unreadable},
        {"codes 30 and 0 are read", reportWith({{31, "ISO Code: 30/16/0"}}), 31, "30|16|0",
         "30/16/0", CountVerdict::Usable},
        // Readable codes do not make unreadable counts usable.
        {"readable codes, count not a number", reportWith({{31, "ISO Code: 18/16/13"}, {19, "x"}}),
         31, "18|16|13", "18/16/13", CountVerdict::InvalidCount},
        {"readable codes, volume 0", reportWith({{31, "ISO Code: 18/16/13"}, {24, "0.00"}}), 31,
         "18|16|13", "18/16/13", CountVerdict::InvalidCount},
        {"readable codes, fields shifted", "xx,yy," + reportWith({{31, "ISO Code: 18/16/13"}}), 33,
         "18|16|13", "18/16/13", CountVerdict::InvalidCount},
        {"tag first: \"!S\" later on the line drops nothing",
         reportWith({{27, "!S"}, {31, "ISO Code: 18/16/13"}}), 31, "18|16|13", "18/16/13",
         CountVerdict::Usable},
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
    const CodedRecord usable = codeCounterRecord(reportWith({{31, "ISO Code: 18/16/13"}}));
    EXPECT_EQ(usable.refusalMessage(), "");
    EXPECT_EQ(usable.iso, (std::array<std::int64_t, 3>{18, 16, 13}));
}

TEST(IsoCoding, StartEchoIsDroppedFromTheRecord) {
    const QString received =
        QStringLiteral("!S\r\n") + reportWith({{31, "ISO Code: 18/16/13"}}) + QStringLiteral("\r");
    const CodedRecord coded = codeCounterRecord(received);
    EXPECT_EQ(coded.record, QStringLiteral("\r\n") + received.mid(4));
    ASSERT_EQ(coded.fields.size(), 33);
    EXPECT_EQ(coded.fields.join(','), coded.record);
    EXPECT_EQ(coded.fields[16], "4446");
    EXPECT_EQ(coded.codeString, "18/16/13");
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
