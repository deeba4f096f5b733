/*
 * Tests how the test window draws its bath positions. Each test builds a Form_Test over a
 * TestContext's models, sets bath slot fields directly, calls refreshView and checks the labels'
 * text, colours and borders. The first drives Run_Sample with a scripted counter window and
 * samples position 3 while it is open. The second walks a table of slot states through one
 * position.
 */
#include "bath/ui/Form_Test.h"
#include "counter/CounterLink.h"
#include "support/ScriptedActions.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

// While the counter window counts a sample (from RUN on), its bath position says so; before RUN
// and afterwards it shows the bath state.
TEST(TestWindowBath, PositionShowsItIsBeingCounted) {
    TestContext t;
    Form_Test test(t.ctx, t.models.bench(), t.models.rackSession(), t.models.rack(),
                   t.models.prtCount());
    auto actions = std::make_shared<ScriptedActions>();
    test.bench.setActionRunner(actions);
    for (int i : {3, 4}) {
        test.bench.bath[i].woCaption = QStringLiteral("0110066%1 ").arg(i);
        test.bench.bath[i].inBathCaption = "START";
    }
    test.refreshView();
    QStringList whileOpen;
    bool goldWhileOpen = false;
    bool goldBeforeRun = true;
    // whileOpen runs while the scripted window is open, so it sees the labels between opening and
    // close. Debug mode is on only around the START command sent through the counter link.
    actions->whileOpen = [&] {
        whileOpen << test.lbl_inBath[3]->text();
        goldBeforeRun = test.lbl_inBath[3]->back() == t.ctx.palette().clr_Gold;
        t.ctx.setDebugMode(true);
        test.bench.counterLink().Counter_Command("START"); // RUN
        t.ctx.setDebugMode(false);
        whileOpen << test.lbl_inBath[3]->text() << test.lbl_inBath[4]->text();
        goldWhileOpen = test.lbl_inBath[3]->back() == t.ctx.palette().clr_Gold;
    };
    actions->close();
    test.bench.run.Current_Task = "01100663";
    int index = 3;
    test.bench.Run_Sample(index);
    // Position 3 reads START before RUN and COUNTING after it, while position 4 keeps START, so
    // only the position being counted changes.
    EXPECT_EQ(whileOpen, (QStringList{"START", "COUNTING", "START"}));
    EXPECT_EQ(test.lbl_inBath[3]->text(), "START");
    EXPECT_FALSE(goldBeforeRun);
    EXPECT_TRUE(goldWhileOpen);
    // Once the window closes, position 3 goes back to the green START background rather than
    // staying gold.
    EXPECT_EQ(test.lbl_inBath[3]->back(), (Rgb{0, 150, 60}));
}

// A position's colours follow its state: free, in the bath, ready, not saved; the history code
// on its colour, framed when it was compared with the count on screen.
TEST(TestWindowBath, PositionColoursFollowItsState) {
    TestContext t;
    Form_Test test(t.ctx, t.models.bench(), t.models.rackSession(), t.models.rack(),
                   t.models.prtCount());
    const Rgb slate = t.ctx.palette().clr_Slate;
    const Rgb white{255, 255, 255};
    struct Case {
        const char* inBath;
        bool unsaved;
        bool historyMarked;
        const char* history;
        Rgb inBathBack;
        Rgb isoBack;
        Rgb isoText;
        bool isoBorder;
    };
    // The SHAKE and numeric rows keep the slate background, START turns it green and unsaved turns
    // it red. A marked history gives black text and a border.
    const Case cases[] = {
        {"SHAKE", false, false, "16/14/11 ", slate, Rgb{65, 203, 81}, white, false},
        {"25", false, false, "16/14/11 ", slate, Rgb{65, 203, 81}, white, false},
        {"START", false, false, "16/14/11 ", Rgb{0, 150, 60}, Rgb{65, 203, 81}, white, false},
        {"NOT SAVED", true, false, "16/14/11 ", Rgb{200, 16, 46}, Rgb{65, 203, 81}, white, false},
        {"START", false, true, "16/14/11 ", Rgb{0, 150, 60}, Rgb{65, 203, 81}, Rgb{0, 0, 0}, true},
        {"START", false, true, "No Hist ", Rgb{0, 150, 60}, Rgb{175, 175, 175}, Rgb{0, 0, 0}, true},
    };
    // One slot is reused across the cases, so each case sets every field the table varies before
    // refreshing.
    BathSlot& slot = test.bench.bath[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inBath) + " " + c.history);
        slot.woCaption = QStringLiteral("01100662 ");
        slot.inBathCaption = QString::fromLatin1(c.inBath);
        slot.unsaved = c.unsaved;
        slot.historyMarked = c.historyMarked;
        slot.isoCaption = QString::fromLatin1(c.history);
        // isoBack is the same green in every case, yet the No Hist row expects grey, so the view
        // does not simply copy isoBack for that history.
        slot.isoBack = Rgb{65, 203, 81};
        test.refreshView();
        EXPECT_EQ(test.lbl_inBath[2]->text(), c.inBath);
        EXPECT_TRUE(test.lbl_inBath[2]->hasColours());
        EXPECT_EQ(test.lbl_inBath[2]->back(), c.inBathBack);
        EXPECT_TRUE(test.lbl_inBath[2]->hasBorder());
        EXPECT_EQ(test.lbl_isoCode[2]->back(), c.isoBack);
        EXPECT_EQ(test.lbl_isoCode[2]->textColour(), c.isoText);
        EXPECT_EQ(test.lbl_isoCode[2]->hasBorder(), c.isoBorder);
    }
    // Taken out: a free position shows no colours.
    slot = BathSlot{};
    // A default BathSlot is a free position, so its labels lose their colours and text.
    test.refreshView();
    EXPECT_FALSE(test.lbl_inBath[2]->hasColours());
    EXPECT_FALSE(test.lbl_isoCode[2]->hasColours());
    EXPECT_EQ(test.lbl_inBath[2]->text(), "");
}

} // namespace
