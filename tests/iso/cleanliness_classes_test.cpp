#include "counter/ReferenceReports.h"
#include "iso/CleanlinessClasses.h"
#include "iso/IsoCoding.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

struct ClassCase {
    const char* name;
    std::array<std::int64_t, 6> counts; // cumulative at 2, 5, 15, 25, 50, 100 um
    std::int64_t volume;
    const char* nas;
    std::array<const char*, 5> nasRanges;
    const char* as4059;
};

// Worked examples from the standards' tables. With a volume of 100 mL a count is its own value
// per 100 mL; other volumes check that the limit is compared exactly.
const ClassCase kCases[] = {
    {"empty count",
     {0, 0, 0, 0, 0, 0},
     20,
     "00",
     {"00", "00", "00", "00", "00"},
     "000B/000C/000D/000E/000F"},
    {"5-15 um at the NAS 00 limit",
     {0, 125, 0, 0, 0, 0},
     100,
     "00",
     {"00", "00", "00", "00", "00"},
     "00B/000C/000D/000E/000F"},
    {"5-15 um one over the NAS 00 limit",
     {0, 126, 0, 0, 0, 0},
     100,
     "0",
     {"0", "00", "00", "00", "00"},
     "00B/000C/000D/000E/000F"},
    {"NAS 00 limit in 20 mL (25 x 5 = 125)",
     {0, 25, 0, 0, 0, 0},
     20,
     "00",
     {"00", "00", "00", "00", "00"},
     "00B/000C/000D/000E/000F"},
    {"one over in 20 mL (26 x 5 = 130)",
     {0, 26, 0, 0, 0, 0},
     20,
     "0",
     {"0", "00", "00", "00", "00"},
     "00B/000C/000D/000E/000F"},
    // 114 in 8 mL is 1425 per 100 mL, the NAS 5 limit of 15-25 um; 115 is 1437.5.
    {"15-25 um at the NAS 5 limit in 8 mL",
     {0, 114, 114, 0, 0, 0},
     8,
     "5",
     {"00", "5", "00", "00", "00"},
     "3B/5C/000D/000E/000F"},
    {"15-25 um just over it",
     {0, 115, 115, 0, 0, 0},
     8,
     "6",
     {"00", "6", "00", "00", "00"},
     "3B/5C/000D/000E/000F"},
    // One particle over 100 um: NAS classes 00 and 0 allow none, AS4059 000 to 0 none in F.
    {"one particle over 100 um",
     {1, 1, 1, 1, 1, 1},
     100,
     "1",
     {"00", "00", "00", "00", "1"},
     "000B/000C/000D/000E/1F"},
    // The class is the highest of the five ranges.
    {"50-100 um decides",
     {0, 100, 100, 100, 100, 3},
     100,
     "7",
     {"00", "00", "00", "7", "4"},
     "00B/1C/4D/6E/4F"},
    // The first stored reference report: 908, 51, 13, 0, 0 in 20 mL (x5 per 100 mL).
    {"reference report 13/9",
     {4446, 908, 51, 13, 0, 0},
     20,
     "5",
     {"5", "3", "4", "00", "00"},
     "4B/3C/3D/000E/000F"},
    {"AS4059 class 6 limits exactly",
     {0, 19500, 3460, 612, 106, 16},
     100,
     "7",
     {"7", "6", "6", "6", "6"},
     "6B/6C/6D/6E/6F"},
    {"AS4059 class 6 limits plus one",
     {0, 19501, 3461, 613, 107, 17},
     100,
     "7",
     {"7", "6", "6", "6", "7"},
     "7B/7C/7D/7E/7F"},
    {"NAS 12 limits exactly",
     {0, 1245584, 221584, 39184, 6784, 1024},
     100,
     "12",
     {"12", "12", "12", "12", "12"},
     "12B/12C/12D/>12E/>12F"},
    {"beyond the top classes",
     {0, 1250001, 222001, 39201, 6781, 1025},
     100,
     ">12",
     {">12", ">12", ">12", "12", ">12"},
     ">12B/>12C/>12D/>12E/>12F"},
    {"AS4059 12 exactly",
     {0, 1250000, 222000, 39200, 6780, 1020},
     100,
     ">12",
     {">12", ">12", ">12", "12", "12"},
     "12B/12C/12D/12E/12F"},
    // A larger size counted more often than a smaller one: the range is classed as empty.
    {"negative differential",
     {0, 10, 30, 0, 0, 0},
     100,
     "0",
     {"00", "0", "00", "00", "00"},
     "000B/0C/000D/000E/000F"},
};

TEST(CleanlinessClasses, WorkedExamplesFromTheTables) {
    for (const ClassCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const CleanlinessClasses classes = cleanlinessClasses(c.counts, c.volume);
        ASSERT_TRUE(classes.valid);
        // Compared as std::string, so that a failure prints the classes readably.
        EXPECT_EQ(classes.nas.toStdString(), c.nas);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(classes.nasRanges[i].toStdString(), c.nasRanges[i]) << "range " << i;
        EXPECT_EQ(classes.as4059Text().toStdString(), c.as4059);
        EXPECT_EQ(
            classes.text().toStdString(),
            QStringLiteral("NAS 1638 class %1   SAE AS4059 %2").arg(c.nas, c.as4059).toStdString());
    }
}

TEST(CleanlinessClasses, CountsThatCannotBeClassed) {
    const CleanlinessClasses noVolume = cleanlinessClasses({0, 10, 5, 0, 0, 0}, 0);
    EXPECT_FALSE(noVolume.valid);
    EXPECT_EQ(noVolume.text(), "");
    EXPECT_EQ(noVolume.as4059Text(), "");
    EXPECT_FALSE(cleanlinessClasses({0, 10, -5, 0, 0, 0}, 20).valid);
}

TEST(CleanlinessClasses, ExtremeCountsAndVolumesDoNotOverflow) {
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    const CleanlinessClasses flood = cleanlinessClasses({huge, huge, huge, huge, huge, huge}, 1);
    EXPECT_EQ(flood.nas, ">12");
    EXPECT_EQ(flood.as4059Text(), ">12B/>12C/>12D/>12E/>12F");
    const CleanlinessClasses thin = cleanlinessClasses({1, 1, 1, 1, 1, 1}, huge);
    EXPECT_EQ(thin.nas, "1"); // one particle over 100 um, however large the volume
    EXPECT_EQ(thin.as4059Text(), "000B/000C/000D/000E/1F");
}

TEST(CleanlinessClasses, FollowTheBenchCodingOfAReport) {
    // The 100 um channel is taken as empty below 10 particles of 50 um per millilitre, and a
    // diluted sample run counts ten times: the classes use the counts as the bench saves them.
    QStringList fields = Reference_Reports().first().split(',');
    fields[31].clear();
    fields[19] = "40"; // 25 um
    fields[20] = "20"; // 50 um: 1 per mL
    fields[21] = "20"; // 100 um, dropped
    const CodedRecord plain = codeCounterRecord(fields.join(','));
    ASSERT_TRUE(plain.countsValid);
    const CleanlinessClasses classes = cleanlinessClasses(plain.rawCounts, plain.volume);
    EXPECT_EQ(classes.nas, "7"); // 50-100 um: 20 in 20 mL
    EXPECT_EQ(classes.as4059Text(), "4B/3C/5D/6E/000F");
    const CodedRecord diluted = codeCounterRecord(fields.join(','), true, true);
    EXPECT_EQ(cleanlinessClasses(diluted.rawCounts, diluted.volume).as4059Text(),
              "8B/6C/8D/10E/000F");
}

} // namespace
