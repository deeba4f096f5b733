/*
 * Checks the pure view helpers the rack window draws with, and uses no LIMS or window. A table
 * fixes the border and back colours of a tile for each status, priority, run, selection and change
 * state. Two short tests pin the rule that cuts the header at 15 characters and the zero padding
 * of a lab number.
 */
#include "racks/RackView.h"

#include <gtest/gtest.h>

namespace {

// One row of the colour table: the tile's inputs, then the border and back colours expected.
struct TileCase {
    const char* status;
    const char* priority;
    int runNo;
    bool selected;
    bool unchanged;
    Rgb border;
    Rgb back;
};

TEST(TileColours, Table) {
    // Back colour of every tile with a status; also the border when no border rule applies.
    const Rgb panel{44, 61, 77};
    // READY borders follow the priority at run 1; at run 2 and later NORMAL and RETEST turn
    // yellow, while RUSH and URGENT keep their colour. RETEST at run 1 and any run 0 get no
    // border. DONE is grey unless the tile is both selected and unchanged. An empty status and a
    // lowercase "ready" get another back colour, so the status match is case-sensitive.
    const TileCase cases[] = {
        {"READY", "NORMAL", 1, false, true, {65, 203, 81}, panel},
        {"READY", "RUSH", 1, false, true, {250, 79, 176}, panel},
        {"READY", "RUSH", 3, false, true, {250, 79, 176}, panel},
        {"READY", "CRITICAL", 1, false, true, {255, 165, 0}, panel},
        {"READY", "URGENT", 2, false, true, {230, 0, 0}, panel},
        {"READY", "NORMAL", 2, false, true, {249, 254, 101}, panel},
        {"READY", "RETEST", 2, false, true, {249, 254, 101}, panel},
        {"READY", "RETEST", 1, false, true, panel, panel},
        {"READY", "NORMAL", 0, false, true, panel, panel},
        {"DONE", "NORMAL", 1, true, true, {23, 49, 74}, panel},
        {"DONE", "NORMAL", 1, true, false, {187, 187, 187}, panel},
        {"DONE", "NORMAL", 1, false, true, {187, 187, 187}, panel},
        {"", "", 0, false, true, panel, {91, 101, 110}},
        {"ready", "NORMAL", 1, false, true, panel, {91, 101, 110}},
    };
    for (const TileCase& c : cases) {
        const TileColours colours =
            tileColours(c.status, c.priority, c.runNo, c.selected, c.unchanged);
        // The streamed inputs say which row failed, because a loop gives no row names.
        EXPECT_EQ(colours.border, c.border) << c.status << " " << c.priority << " " << c.runNo;
        EXPECT_EQ(colours.back, c.back) << c.status << " " << c.priority << " " << c.runNo;
    }
}

// Up to 15 characters pass unchanged and spaces are kept; a longer text is cut to 15 and gets
// "...".
TEST(RackHeader, FifteenCharacterRule) {
    EXPECT_EQ(rackHeaderText("ABCDEFGHIJKLMNO"), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(rackHeaderText("ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLMNO...");
    EXPECT_EQ(rackHeaderText("  SHORT  "), "  SHORT  ");
}

// Pads on the left with zeros to eight digits; an empty entry gives eight zeros.
TEST(SearchPad, PaddingToEightDigits) {
    EXPECT_EQ(paddedLabNumber("123"), "00000123");
    EXPECT_EQ(paddedLabNumber("12345678"), "12345678");
    EXPECT_EQ(paddedLabNumber(""), "00000000");
}

} // namespace
