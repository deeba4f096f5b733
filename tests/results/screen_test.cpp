/*
 * Checks the Screen record: its rating word lists, reading and writing fields by list index,
 * filling a station with normal values and restoring the loaded ones, loading current results, and
 * saving with its status and completion rules. Each rating kind maps to one of four '~'-separated
 * lists, and field spellings with a space, an underscore or neither pick the same list. Save tests
 * queue database answers with push, pushRows or pushError before the call, one answer for each
 * statement Save_Screen sends, in order. After a good save the dflt_ copies match the current
 * values, so isChanged is false.
 */
#include "results/Screen.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

// Rating_Strings falls back to the amount list for an unknown kind such as "anything".
TEST(ScreenVocabulary, KindsAndSpellingsNameTheirLists) {
    const QString appearance = "NORML~LAYRD~MILKY~HAZY~GLYCL";
    const QString odor = "NORML~AMMON~BURNT~FREON~SOLVT~OTHER";
    const QString water = "NEG~0.1%~0.5%~1.0%~2.0%~5.0%~>10%";
    const QString amount = "NONE~VLITE~LIGHT~LTMOD~MODER~MDHVY~HEAVY";

    const QVector<std::pair<const char*, QString>> kinds{
        {"APPEARANCE", appearance}, {"ODOR", odor},   {"H2O FREE", water}, {"WATER", water},
        {"H2O EMUL", water},        {"DIRT", amount}, {"SILT", amount},    {"anything", amount}};
    for (const auto& [kind, list] : kinds)
        EXPECT_EQ(Screen::Rating_Strings(kind), list) << kind;

    // Get_Rating_String takes field spellings instead; unknown fields such as "COLOUR" and the
    // empty string give "" rather than the amount list.
    const QVector<std::pair<const char*, QString>> fields{
        {"APPEARANCE", appearance}, {"ODOR", odor},           {"WATER", water},
        {"WHITE METAL", amount},    {"WHITE_METAL", amount},  {"WHITEMETAL", amount},
        {"BABBITT", amount},        {"YELLOW_METAL", amount}, {"YELLOWMETAL", amount},
        {"PRECIPITATE", amount},    {"DIRT", amount},         {"DEBRIS", amount},
        {"SILT", amount},           {"H2O_EMUL", water},      {"H2OEMUL", water},
        {"H2O EMUL", water},        {"H2O_FREE", water},      {"H2OFREE", water},
        {"H2O FREE", water},        {"COLOUR", ""},           {"", ""}};
    for (const auto& [field, list] : fields)
        EXPECT_EQ(Screen::Get_Rating_String(field), list) << field;
}

// Field_Value_Set stores the word at a zero-based index of the field's list, and Field_Value_Get
// returns that index.
TEST(ScreenVocabulary, FieldValuesCountFromZeroInEverySpelling) {
    TestContext t;
    Screen s(t.ctx);
    struct Case {
        const char* spelling;
        // Pointer to the member each spelling must write; for example, "YELLOW_METAL" writes
        // Babbitt.
        QString Screen::*field;
        int index;
        const char* word;
    };
    // For example, index 2 of NORML~LAYRD~MILKY~… is MILKY, and index 6 of the water list is
    // ">10%".
    const QVector<Case> cases{{"APPEARANCE", &Screen::Appearance, 2, "MILKY"},
                              {"ODOR", &Screen::Odor, 5, "OTHER"},
                              {"WATER", &Screen::H2O_Free, 6, ">10%"},
                              {"H2OFREE", &Screen::H2O_Free, 1, "0.1%"},
                              {"H2O EMUL", &Screen::H2O_Emul, 0, "NEG"},
                              {"WHITEMETAL", &Screen::White_Metal, 3, "LTMOD"},
                              {"YELLOW_METAL", &Screen::Babbitt, 6, "HEAVY"},
                              {"PRECIPITATE", &Screen::Precipitate, 1, "VLITE"},
                              {"DIRT", &Screen::Dirt, 4, "MODER"},
                              {"DEBRIS", &Screen::Debris, 5, "MDHVY"},
                              {"SILT", &Screen::Silt, 0, "NONE"}};
    for (const Case& c : cases) {
        s.Field_Value_Set(c.spelling, c.index);
        EXPECT_EQ(s.*c.field, c.word) << c.spelling;
        EXPECT_EQ(s.Field_Value_Get(c.spelling), c.index) << c.spelling;
    }
    // Any Field_Value_Set marks the record Edited.
    EXPECT_TRUE(s.Edited);

    s.Dirt = " LIGHT ";
    // The lookup trims first, so " LIGHT " is found at index 2 of the amount list.
    EXPECT_EQ(s.Field_Value_Get("DIRT"), 2);
    s.Dirt = "SOME";
    // A word that is not in the list gives -1.
    EXPECT_EQ(s.Field_Value_Get("DIRT"), -1);
    s.Field_Value_Set("DIRT", 7); // past the end: unchanged
    EXPECT_EQ(s.Dirt, "SOME");
    // An index of -1 clears the field, and an empty field then reads back as -1.
    s.Field_Value_Set("DIRT", -1);
    EXPECT_TRUE(s.Dirt.isEmpty());
    EXPECT_EQ(s.Field_Value_Get("DIRT"), -1);
    EXPECT_EQ(s.Field_Value_Get("COLOUR"), -1);
}

TEST(ScreenValues, SetValuesToNormalAndBackToLoaded) {
    TestContext t;
    Screen s(t.ctx);
    // Setting the dflt_ values equal to the current ones is what makes isChanged start false.
    s.dflt_Appearance = "HAZY";
    s.dflt_Silt = "LIGHT";
    s.dflt_H2O_Free = "0.5%";
    s.Appearance = "HAZY";
    s.Silt = "LIGHT";
    s.H2O_Free = "0.5%";
    EXPECT_FALSE(s.isChanged());

    // VISUAL sets Appearance and Odor to NORML and the amount fields to NONE, but leaves the water
    // fields alone.
    s.SetValues("VISUAL", true);
    EXPECT_EQ(s.Appearance, "NORML");
    EXPECT_EQ(s.Odor, "NORML");
    for (const QString* v :
         {&s.Babbitt, &s.Debris, &s.Dirt, &s.Precipitate, &s.Silt, &s.White_Metal})
        EXPECT_EQ(*v, "NONE");
    EXPECT_EQ(s.H2O_Free, "0.5%");
    EXPECT_TRUE(s.Edited);
    EXPECT_TRUE(s.isChanged());

    s.SetValues("WATER", true);
    EXPECT_EQ(s.H2O_Free, "NEG");
    EXPECT_EQ(s.H2O_Emul, "NEG");

    // Passing false restores each field from its dflt_ copy. Odor has no default set, so it goes
    // back to empty.
    s.SetValues("VISUAL", false);
    EXPECT_EQ(s.Appearance, "HAZY");
    EXPECT_EQ(s.Silt, "LIGHT");
    EXPECT_TRUE(s.Odor.isEmpty());
    s.SetValues("WATER", false);
    EXPECT_EQ(s.H2O_Free, "0.5%");
    // With every field back at its loaded value, both isChanged and Edited read false.
    EXPECT_FALSE(s.isChanged());
    EXPECT_FALSE(s.Edited);

    // Status fields count toward isChanged too.
    s.status_Image = -1;
    EXPECT_TRUE(s.isChanged());
}

// Column names of the fake's query answer, matching the upper-case names Get_Current_Results
// reads.
const QStringList kQueryCols{"APPEARANCE",   "BABBITT",     "DEBRIS",       "DIRT", "H2O_EMUL",
                             "H2O_FREE",     "ODOR",        "PRECIPITATE",  "SILT", "WHITE_METAL",
                             "STATUS_IMAGE", "STATUS_SPAT", "STATUS_VISUAL"};

TEST(ScreenLoad, TakesNonNullColumnsAndLeavesLoadedValues) {
    TestContext t;
    Screen s(t.ctx);
    // A record without a Lab_Id sends no query.
    s.Get_Current_Results();
    EXPECT_TRUE(t.lims->statements.isEmpty());

    s.Lab_Id = "9001";
    s.Lab_Code = "QTAMIS";
    s.Odor = "kept";
    s.dflt_Dirt = "LIGHT";
    // A null ODOR column leaves "kept" in place. Status columns are converted: 1 and "True" give
    // -1, and "False" gives 0. The dflt_ fields are not overwritten by the load.
    t.lims->pushRows(kQueryCols, {{"HAZY", "NONE", "VLITE", "NONE", "NEG", "0.1%", QVariant(),
                                   "NONE", "NONE", "NONE", 1, "False", "True"}});
    s.Get_Current_Results();
    EXPECT_EQ(s.Appearance, "HAZY");
    EXPECT_EQ(s.Debris, "VLITE");
    EXPECT_EQ(s.H2O_Free, "0.1%");
    EXPECT_EQ(s.Odor, "kept");
    EXPECT_EQ(s.status_Image, -1);
    EXPECT_EQ(s.status_Spat, 0);
    EXPECT_EQ(s.status_Visual, -1);
    EXPECT_EQ(s.dflt_Dirt, "LIGHT");
    // Get_Field_Status returns the status as text and gives "" for an unknown station.
    EXPECT_EQ(s.Get_Field_Status("IMAGE"), "-1");
    EXPECT_EQ(s.Get_Field_Status("SPAT"), "0");
    EXPECT_EQ(s.Get_Field_Status("OTHER"), "");

    // An answer with no rows leaves the loaded values as they were.
    t.lims->pushRows(kQueryCols, {});
    s.Get_Current_Results();
    EXPECT_EQ(s.Appearance, "HAZY");
}

struct SaveCase {
    const char* name;
    QString station;
    int visual, spat, image;
    // A null LAB_STATUS keeps the record's own Status.
    QVariant labStatus;
    QString expectedStatus;
    QString completed;
};

// Names the case in test output instead of its bytes.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class ScreenSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ScreenSave, StatusAfterSaveAndCompletedFlag) {
    const SaveCase& c = GetParam();
    TestContext t;
    Screen s(t.ctx);
    s.Lab_Id = "9001";
    s.Status = "READY";
    s.Priority = "NORMAL";
    s.status_Visual = c.visual;
    s.status_Spat = c.spat;
    s.status_Image = c.image;
    s.Silt = "LIGHT";
    // One answer row serves the save's status read; the padded " RUSH " becomes the new Priority,
    // trimmed.
    t.lims->pushRows({"LAB_STATUS", "SAMPLE_PRIORITY"}, {{c.labStatus, " RUSH "}});
    ASSERT_TRUE(s.Save_Screen(123, c.station));
    EXPECT_EQ(s.Status, c.expectedStatus);
    EXPECT_EQ(s.Priority, "RUSH");
    // The completed flag is read from the last statement sent, which is the update.
    EXPECT_TRUE(t.lims->statements.last().contains("@completed = " + c.completed + ","));
    // A successful save copies the current values into the dflt_ fields.
    EXPECT_EQ(s.dflt_Silt, "LIGHT");
    EXPECT_EQ(s.dflt_status_Visual, c.visual);
    EXPECT_FALSE(s.isChanged());
    EXPECT_FALSE(s.Edited);
}

// Status becomes DONE when the database says DONE, or when the station's own work is done.
// SCREENING needs all three statuses, VISUAL needs visual and image, and SPAT needs spat. SCREEN
// never finishes. @completed is 'Y' only when all three statuses are -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenSave,
    ::testing::Values(SaveCase{"LimsFinished", "SCREEN", 0, 0, 0, "DONE", "DONE", "'N'"},
                      SaveCase{"ScreeningAllDone", "SCREENING", -1, -1, -1, "READY", "DONE", "'Y'"},
                      SaveCase{"ScreeningPartly", "SCREENING", -1, 0, -1, "READY", "READY", "'N'"},
                      SaveCase{"VisualScreenAndImage", "VISUAL", -1, 0, -1, "READY", "DONE", "'N'"},
                      SaveCase{"VisualWithoutImage", "VISUAL", -1, -1, 0, "READY", "READY", "'N'"},
                      SaveCase{"SpatWater", "SPAT", 0, -1, 0, "READY", "DONE", "'N'"},
                      SaveCase{"OtherStationNeverCompletes", "SCREEN", -1, -1, -1, "READY", "READY",
                               "'Y'"},
                      SaveCase{"NullStatusKept", "SCREEN", 0, 0, 0, QVariant(), "READY", "'N'"}),
    [](const ::testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.name); });

TEST(ScreenSaveFaults, NoAnswerKeepsEditsAndPendingActionStaysUntilRecorded) {
    TestContext t;
    Screen s(t.ctx);
    s.Lab_Id = "9001";
    s.Silt = "LIGHT";
    s.Edited = true;
    s.Test_Action = "REMOVE";
    // The first queued answer serves the action statement; the rowless second answer makes the
    // update report failure.
    t.lims->push(StatementOutcome{});     // the action is recorded
    t.lims->pushRows({"LAB_STATUS"}, {}); // the update answers nothing
    EXPECT_FALSE(s.Save_Screen(123, "SCREENING"));
    // A recorded action is cleared even though the update failed, while the edits stay unsaved:
    // the dflt_ copies are untouched and Edited is still set.
    EXPECT_TRUE(s.Test_Action.isEmpty());
    EXPECT_TRUE(s.dflt_Silt.isEmpty());
    EXPECT_TRUE(s.Edited);

    // A failed action stays pending; an employee number that is no number sends nothing.
    s.Test_Action = "REMOVE";
    // If recording the action fails, Test_Action stays pending, but the update still runs and the
    // save succeeds.
    t.lims->pushError(2812, "no such procedure");
    t.lims->pushRows({"LAB_STATUS"}, {{"READY"}});
    EXPECT_TRUE(s.Save_Screen(123, "SCREENING"));
    EXPECT_EQ(s.Test_Action, "REMOVE");
    const int sent = t.lims->statements.size();
    // An employee number that is not a plain number, a null one, or an empty Lab_Id all return
    // false before any statement is sent.
    EXPECT_FALSE(s.Save_Screen("12 or 1=1", "SCREENING"));
    EXPECT_FALSE(s.Save_Screen(QVariant(), "SCREENING"));
    s.Lab_Id = "";
    EXPECT_FALSE(s.Save_Screen(123, "VISUAL"));
    EXPECT_EQ(t.lims->statements.size(), sent);
}

} // namespace
