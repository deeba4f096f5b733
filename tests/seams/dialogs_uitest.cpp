/*
 * Drives the bench's modal boxes through their own widgets and checks what each one leaves behind.
 * It covers the activity state a box parks as IDLE and later restores, and the answer code a
 * yes/no box records for each button and key. It also covers the choice and idle-timer calls of
 * the extras box, the extras box's painted colours, and the wait box and modal alert run by
 * UiDialogs. Each test builds its own TestContext, so the clock, activity and palette start fresh.
 * The key table even builds one per case, so a box left open by one key cannot affect the next.
 */
#include "seams/Activity.h"
#include "seams/ui/Form_Alert.h"
#include "seams/ui/Form_AlertYesNo.h"
#include "seams/ui/Form_Extras.h"
#include "seams/ui/UiDialogs.h"
#include "session/LoginSession.h"
#include "support/TestContext.h"

#include <QImage>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(FormAlert, HoldsStateIdleWhileOpenAndRestoresIt) {
    TestContext t;
    // The login session keeps the login state; a modal box parks it and marks the activity.
    LoginSession& session = t.models.login();
    t.ctx.activity().setState("ACTIVE");
    const QDateTime opened = t.ctx.now();
    {
        // Construction alone parks the state: it already reads IDLE before show(), and the box
        // keeps the earlier ACTIVE in Saved_State.
        Form_Alert alert(t.ctx, "Sample was removed");
        EXPECT_EQ(t.ctx.activity().state(), "IDLE");
        EXPECT_EQ(alert.Saved_State, "ACTIVE");
        EXPECT_EQ(alert.lbl_message->text(), "Sample was removed");
        // The clock moves 400 seconds while the box is open. The session's Last_Activity
        // afterwards equals the opening time plus 400, so it is stamped from the clock at close or
        // destruction, not when the box opened.
        t.clock->advance(400);
        alert.show();
        alert.lbl_ok->click();
        EXPECT_FALSE(alert.isVisible());
    }
    // The box was destroyed at the end of the block above; by now the state it parked is back.
    EXPECT_EQ(t.ctx.activity().state(), "ACTIVE");
    EXPECT_EQ(session.Last_Activity, opened.addSecs(400));
}

// One row of the key table: a key, the modifiers pressed with it, and the answer code expected
// afterwards.
struct KeyCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int answer; // -1: the box stays open
};

// Y gives 6, N gives 7 and O gives 2, with no modifier or with Alt. Control or Shift with a
// letter, Escape, Return and any other letter leave the box open.
TEST(FormAlertYesNo, KeysAnswerOnlyWithoutModifierOrWithAlt) {
    const KeyCase cases[] = {
        {Qt::Key_Y, Qt::NoModifier, 6},       {Qt::Key_N, Qt::NoModifier, 7},
        {Qt::Key_O, Qt::NoModifier, 2},       {Qt::Key_Y, Qt::AltModifier, 6},
        {Qt::Key_N, Qt::AltModifier, 7},      {Qt::Key_Y, Qt::ControlModifier, -1},
        {Qt::Key_N, Qt::ShiftModifier, -1},   {Qt::Key_Escape, Qt::NoModifier, -1},
        {Qt::Key_Return, Qt::NoModifier, -1}, {Qt::Key_A, Qt::NoModifier, -1},
    };
    for (const KeyCase& c : cases) {
        TestContext t;
        t.ctx.activity().setState("ACTIVE");
        Form_AlertYesNo box(t.ctx, "Rerun?");
        box.show();
        QTest::keyClick(&box, c.key, c.modifiers);
        // An ignored key keeps the default answer 2, and the state stays IDLE because the open box
        // still holds it.
        if (c.answer < 0) {
            EXPECT_TRUE(box.isVisible()) << "key " << c.key;
            EXPECT_EQ(box.Answer, 2);
            EXPECT_EQ(t.ctx.activity().state(), "IDLE");
        } else {
            // An accepted key closes the box, which hands ACTIVE back at once.
            EXPECT_FALSE(box.isVisible()) << "key " << c.key;
            EXPECT_EQ(box.Answer, c.answer) << "key " << c.key;
            EXPECT_EQ(t.ctx.activity().state(), "ACTIVE");
        }
    }
}

TEST(FormAlertYesNo, TargetsAndMessageLayout) {
    TestContext t;
    // Built with the extra arguments 2 and 0, the box uses message font size 14 and centres the
    // message horizontally.
    Form_AlertYesNo yes(t.ctx, "Q", 2, 0);
    EXPECT_EQ(yes.Msg_FontSize, 14);
    EXPECT_TRUE(yes.lbl_message->alignment() & Qt::AlignHCenter);
    yes.lbl_Yes->click();
    EXPECT_EQ(yes.Answer, 6);
    Form_AlertYesNo no(t.ctx, "Q");
    no.lbl_no->click();
    EXPECT_EQ(no.Answer, 7);
    // The exit label closes without yes or no and leaves 2, the same code as the O key and an
    // unanswered box.
    Form_AlertYesNo closed(t.ctx, "Q");
    closed.lbl_exit->click();
    EXPECT_EQ(closed.Answer, 2);
}

TEST(FormExtras, ChoiceAndIdleTimer) {
    TestContext t;
    QStringList timer;
    // Records every idle-timer switch in order, so the sequence of calls can be compared exactly.
    auto setTimer = [&timer](bool on) {
        timer.append(on ? "on" : "off");
    };
    {
        Form_Extras box(t.ctx, setTimer);
        // Constructing the box switches the idle timer off once; destroying it at the end of the
        // block switches it on again, giving exactly off, on.
        EXPECT_EQ(timer, QStringList{"off"});
        box.show();
        box.cmd_Close->click();
        EXPECT_FALSE(box.isVisible());
        // Closing without an action button leaves Choice empty.
        EXPECT_EQ(box.Choice, "");
    }
    EXPECT_EQ(timer, (QStringList{"off", "on"}));
    // Buttons map to tags by index: 0 CHECK, 1 SETTINGS, 2 RUN, 3 CHECKS; this array needs an
    // entry for each of the kButtons buttons.
    const char* tags[] = {"CHECK", "SETTINGS", "RUN", "CHECKS"};
    for (int i = 0; i < Form_Extras::kButtons; ++i) {
        Form_Extras box(t.ctx, setTimer);
        box.cmd_Action[i]->click();
        EXPECT_EQ(box.Choice, tags[i]);
    }
}

// The toolbox is drawn like the bench's other windows: navy, each button dark blue with a gold
// edge and a white caption (not the platform's light grey).
TEST(FormExtras, DrawnInTheHouseColours) {
    TestContext t;
    // Built with no timer callback at all, so drawing must not depend on one.
    Form_Extras box(t.ctx, nullptr);
    box.show();
    const QImage image = box.grab().toImage();
    const Palette& p = t.ctx.palette();
    auto colour = [](Rgb c) {
        return QColor(c.r, c.g, c.b);
    };
    // Pixel (1,1) is taken as the window's own background, outside every button.
    EXPECT_EQ(image.pixelColor(1, 1), colour(p.clr_Navy));
    for (QPushButton* button : {box.cmd_Action[0], box.cmd_Action[3], box.cmd_Close}) {
        SCOPED_TRACE(button->text().toStdString());
        const QRect area = button->geometry();
        // Colours are compared exactly, so antialiased edge pixels count towards none of the three
        // totals.
        int gold = 0, white = 0, darkBlue = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                gold += pixel == colour(p.clr_Gold) ? 1 : 0;
                white += pixel == colour(p.clr_White) ? 1 : 0;
                darkBlue += pixel == colour(p.clr_DarkBlue) ? 1 : 0;
            }
        // Dark blue must cover over half the button: a 100x30 button needs more than 1500 such
        // pixels. It also needs more than 100 gold pixels, which one full-width edge row would
        // reach. More than 20 white pixels stand for the caption.
        EXPECT_GT(darkBlue, area.width() * area.height() / 2);
        EXPECT_GT(gold, area.width()); // the edge
        EXPECT_GT(white, 20);          // the caption
    }
}

TEST(UiDialogs, WaitBoxShowsAndGoes) {
    TestContext t;
    UiDialogs dialogs(t.ctx);
    dialogs.setWaitBox("Initializing software settings");
    EXPECT_TRUE(dialogs.waitBoxVisible());
    // An empty text is what takes the wait box down.
    dialogs.setWaitBox("");
    EXPECT_FALSE(dialogs.waitBoxVisible());
}

TEST(UiDialogs, AlertRunsModallyUntilAnswered) {
    TestContext t;
    UiDialogs dialogs(t.ctx);
    t.ctx.activity().setState("ACTIVE");
    QString seenState;
    // The check has to run inside the modal loop. The zero-delay timer fires only once alert() has
    // entered that loop. It then finds the box as the active modal widget, records the state and
    // clicks OK, which lets alert() return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<Form_Alert*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seenState = t.ctx.activity().state();
        box->lbl_ok->click();
    });
    dialogs.alert("Check sample not within limits!");
    // Inside the loop the state was IDLE; after alert() returns it is ACTIVE again.
    EXPECT_EQ(seenState, "IDLE");
    EXPECT_EQ(t.ctx.activity().state(), "ACTIVE");
}

} // namespace
