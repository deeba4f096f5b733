#include "bath/PcValidation.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

namespace {

TEST(PcSettings, DefaultsThenSettingsReplaceThem) {
    SettingsCollection settings;
    const PcSettings defaults = Load_PC_Settings(settings);
    EXPECT_EQ(defaults.SAMPLES_BETWEEN_CHECKS, 15);
    EXPECT_EQ(defaults.ISO5_SAMPLE, 18);
    EXPECT_EQ(defaults.ISO15_SAMPLE, 999);
    EXPECT_EQ(defaults.SAMPLE_BATH_TIME, 0);

    auto add = [&settings](const char* key, const char* value) {
        Settings record;
        record.Setting = key;
        record.Value = QString::fromLatin1(value);
        settings.add(key, record);
    };
    add("samples_between_checks", " 10 ");
    add("ISO5_CHECK", "16");
    add("SAMPLE_BATH_TIME", "abc");    // not a number: default stays
    add("MAX_RACKS_IN_BATH", "70000"); // beyond 16 bits: default stays
    const PcSettings pc = Load_PC_Settings(settings);
    EXPECT_EQ(pc.SAMPLES_BETWEEN_CHECKS, 10);
    EXPECT_EQ(pc.ISO5_CHECK, 16);
    EXPECT_EQ(pc.SAMPLE_BATH_TIME, 0);
    EXPECT_EQ(pc.MAX_RACKS_IN_BATH, 0);
}

TEST(CheckLimits, CodesAtTheirLimitPass) {
    const PcSettings pc;
    EXPECT_TRUE(Check_Limits("CHECK", 18, 15, 13, pc));
    EXPECT_FALSE(Check_Limits("CHECK", 18, 15, 14, pc));
    EXPECT_FALSE(Check_Limits("CHECK", 19, 15, 13, pc));
    EXPECT_FALSE(Check_Limits("FLUSH", 19, 10, 10, pc));
    EXPECT_TRUE(Check_Limits("FLUSH", 18, 15, 13, pc));
}

struct ChannelCase {
    int channel;
    const char* codes;
    const char* expected;
};

TEST(GetChannelCode, PiecesOfTwoAndThreePartCodes) {
    const ChannelCase cases[] = {
        {2, "21/19/16", "21"},
        {5, "21/19/16", "19"},
        {15, "21/19/16", "16"},
        {5, "19/16", "19"},
        {15, "19/16", "16"},
        {2, "19/16", ""},
        {5, "", ""},
        {5, "/19/16", ""},
        {5, "1916", ""},
        {15, "20/18/16/13", "16"},
        {5, "20//13", "13"}, // a "/" right at the start of the piece is dropped
    };
    for (const ChannelCase& c : cases)
        EXPECT_EQ(Get_Channel_Code(c.channel, c.codes), c.expected)
            << c.channel << " of " << c.codes;
}

struct HistoryCase {
    const char* previous; // the code string on screen
    const char* history;  // the position's history caption
    bool passes;
};

TEST(HistoryCheck, PreviousCountAgainstExpectedHistory) {
    const PcSettings pc; // ISO5_SAMPLE 18
    const HistoryCase cases[] = {
        {"19/17/14", "21/19/16 ", true},  // 17 < 19
        {"21/19/16", "18/16/13 ", false}, // 19 > 16 and 19 >= 18
        {"17/16/12", "16/14/11 ", true},  // both below 18
        {"", "21/19/16 ", true},          // nothing counted yet
        {"1916", "21/19/16 ", false},     // no "/"
        {"19/17/14", "No Hist ", true},   // expected 17: equal
        {"19/18/14", "No Hist ", false},  // 18 against 17
        {"19/16/14", "Not Entered ", true},
        {"19/18", "19/16 ", true},   // two-part codes: 5 um first, 19 against 19
        {"19/18/14", "abc ", false}, // unreadable history
    };
    for (const HistoryCase& c : cases) {
        EXPECT_EQ(History_Check(c.previous, c.history, pc), c.passes)
            << c.previous << " against " << c.history;
    }
}

TEST(CodeNotWorse, NumbersOnly) {
    EXPECT_FALSE(Code_Not_Worse("", "17", 18));
    EXPECT_FALSE(Code_Not_Worse("x", "17", 18));
    EXPECT_TRUE(Code_Not_Worse("17.0", "17", 18));
    EXPECT_TRUE(Code_Not_Worse("20", "21", 18));
    EXPECT_FALSE(Code_Not_Worse("21", "20", 18));
}

TEST(HistoryColours, ConditionsInOrder) {
    const PcSettings pc; // ISO5_SAMPLE 18, ISO15_SAMPLE 999
    const Rgb orange{255, 140, 0}, green{0, 223, 14}, yellow{255, 255, 0}, red{255, 0, 0};
    EXPECT_EQ(historyColours("", "14", pc).back, orange);
    EXPECT_EQ(historyColours("x", "14", pc).back, orange);
    EXPECT_EQ(historyColours("17", "14", pc).back, green);
    EXPECT_EQ(historyColours("19", "19", pc).back, yellow);
    const HistoryColours dirty = historyColours("20", "18", pc);
    EXPECT_EQ(dirty.back, red);
    EXPECT_EQ(dirty.text, (Rgb{255, 255, 255}));
    EXPECT_EQ(historyColours("20", "17", pc).back, yellow);
}

TEST(HistogramScale, Ladder) {
    const std::pair<double, double> cases[] = {
        {0, 25},          {25, 25},         {25.5, 50},       {100, 100},       {100.1, 200},
        {4999, 5000},     {5001, 7000},     {50001, 60000},   {95000, 100000},  {100001, 120000},
        {199999, 200000}, {250000, 250000}, {300000, 300000}, {300001, 500000}, {-1, 500000}};
    for (const auto& [value, scale] : cases)
        EXPECT_EQ(histogramFullScale(value), scale) << value;
}

} // namespace

namespace {

// Found by hand: a setting from the LIMS took any 16-bit value, a negative bath time included.
// A value outside its key's range (those orvane-admin check holds the file to) keeps the
// documented default and says so.
TEST(PcSettings, AValueOutsideItsRangeKeepsTheDefaultWithAMessage) {
    const struct {
        const char* key;
        const char* value;
        int PcSettings::*field;
        int expected;
        bool refused;
    } cases[] = {
        {"SAMPLE_BATH_TIME", "-5", &PcSettings::SAMPLE_BATH_TIME, 0, true},
        {"SAMPLE_BATH_TIME", "600", &PcSettings::SAMPLE_BATH_TIME, 600, false},
        {"SAMPLE_BATH_TIME", "32767", &PcSettings::SAMPLE_BATH_TIME, 32767, false},
        {"SAMPLE_BATH_TIME", "32768", &PcSettings::SAMPLE_BATH_TIME, 0, true},
        {"SAMPLE_SHAKE_TIME", "-1", &PcSettings::SAMPLE_SHAKE_TIME, 0, true},
        {"SAMPLE_SHAKE_TIME", "0", &PcSettings::SAMPLE_SHAKE_TIME, 0, false},
        {"SAMPLES_BETWEEN_CHECKS", "-3", &PcSettings::SAMPLES_BETWEEN_CHECKS, 15, true},
        {"SAMPLES_BETWEEN_CHECKS", "1000", &PcSettings::SAMPLES_BETWEEN_CHECKS, 1000, false},
        {"ISO5_SAMPLE", "-18", &PcSettings::ISO5_SAMPLE, 18, true},
        {"ISO15_SAMPLE", "999", &PcSettings::ISO15_SAMPLE, 999, false},
        {"ISO15_SAMPLE", "1000", &PcSettings::ISO15_SAMPLE, 999, true},
        {"ISO5_CHECK", "40", &PcSettings::ISO5_CHECK, 15, true},
        {"ISO5_CHECK", "6", &PcSettings::ISO5_CHECK, 15, true},
        {"ISO5_CHECK", "25", &PcSettings::ISO5_CHECK, 25, false},
        {"MAX_RACKS_IN_BATH", "-1", &PcSettings::MAX_RACKS_IN_BATH, 0, true},
        {"MAX_RACKS_IN_BATH", "70000", &PcSettings::MAX_RACKS_IN_BATH, 0, true},
        {"MAX_RACKS_IN_BATH", "abc", &PcSettings::MAX_RACKS_IN_BATH, 0, true},
    };
    for (const auto& c : cases) {
        SettingsCollection settings;
        Settings record;
        record.Setting = QString::fromLatin1(c.key);
        record.Value = QString::fromLatin1(c.value);
        settings.add(record.Setting, record);
        QStringList problems;
        const PcSettings pc = Load_PC_Settings(settings, &problems);
        EXPECT_EQ(pc.*c.field, c.expected) << c.key << " = " << c.value;
        ASSERT_EQ(problems.size(), c.refused ? 1 : 0) << c.key << " = " << c.value;
        if (c.refused) {
            EXPECT_TRUE(problems.first().startsWith(
                QStringLiteral("The setting %1 is \"%2\"").arg(c.key, c.value)))
                << problems.first().toStdString();
            EXPECT_TRUE(problems.first().endsWith(
                QStringLiteral("the default %1 is used.").arg(c.expected)))
                << problems.first().toStdString();
        }
    }
}

} // namespace
