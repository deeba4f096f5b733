/*
 * Runs the login window together with the header, test and rack windows that Windows builds from
 * the shared models, with the LIMS and dialogs replaced by TestContext recorders. Each login
 * queues a keyboard answer and a LIMS row set, then calls cmd_Login_Click. The tests check the
 * activity state, Timer1, the visibility and places of the working windows, and the alerts shown.
 * Timer1_Timer is called by hand after the test clock is advanced, so idle time is simulated
 * rather than waited for.
 */
#include "app/ui/UiWindows.h"
#include "bath/ui/Form_Test.h"
#include "employee/Employee.h"
#include "racks/ui/Form_Rack.h"
#include "seams/Activity.h"
#include "session/ui/Form_Header.h"
#include "session/ui/Form_Login.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

namespace {

// Column order of the login row set; the rows pushed below give their values in this order.
const QStringList kLoginCols{"EMP_NUM", "ISADMIN", "FIRSTNAME", "LASTNAME", "Qvo_Func"};

struct LoginFixture : ::testing::Test {
    LoginFixture() {
        // The working windows load racks and the bath when they are first shown: the LIMS
        // answers with empty lists.
        t.lims->fallback = [](const QString& sql) {
            if (sql.startsWith("labrack.dbo.outstanding_racks"))
                return rowsOutcome({"RACK_ID", "RACK_DESC"}, {});
            return StatementOutcome{};
        };
        login.show();
    }
    // Queues the keyboard's next answer and the LIMS reply to the login query: one employee row
    // when known, none when not. Each login in these tests queues a fresh pair.
    void answerPassword(const QString& typed, bool known) {
        t.dialogs->setNextKeyInput(true, typed);
        if (known)
            t.lims->pushRows(kLoginCols, {{57, 0, "Ana", "Silva", "LAB"}});
        else
            t.lims->pushRows(kLoginCols, {});
    }
    // True only when all three working windows are shown at once.
    bool workingWindowsVisible() const {
        return header.isVisible() && test.isVisible() && rack.isVisible();
    }

    // Declaration order matters: t is built first, windows takes t.models, and the references bind
    // into windows after it exists.
    TestContext t;
    Windows windows{t.models};
    Form_Login& login = windows.login;
    Form_Header& header = windows.header;
    Form_Test& test = windows.test;
    Form_Rack& rack = windows.rack;
};

TEST_F(LoginFixture, StartsIdleWithTimerOff) {
    // Before any login the state is IDLE and First_Login is set, and Timer1 is already set to
    // 60000 ms but stopped.
    EXPECT_EQ(t.ctx.activity().state(), "IDLE");
    EXPECT_TRUE(login.First_Login);
    EXPECT_FALSE(login.Timer1.isActive());
    EXPECT_EQ(login.Timer1.interval(), 60000);
}

TEST_F(LoginFixture, GoodPasswordShowsWorkingWindows) {
    answerPassword("secret", true);
    login.cmd_Login_Click();
    // The password prompt is the only prompt. Success hides the login, shows every working window
    // and starts Timer1. The header then names the employee from FIRSTNAME and LASTNAME.
    EXPECT_EQ(t.dialogs->prompts, QStringList{"Enter Password"});
    EXPECT_TRUE(login.Login_Ok);
    EXPECT_TRUE(workingWindowsVisible());
    EXPECT_FALSE(login.isVisible());
    EXPECT_EQ(t.ctx.activity().state(), "ACTIVE");
    EXPECT_TRUE(login.Timer1.isActive());
    EXPECT_FALSE(login.First_Login);
    EXPECT_EQ(header.lbl_UserDesc->text(), "Ana Silva");
}

TEST_F(LoginFixture, WrongPasswordAlertsAndStaysOnLogin) {
    answerPassword("wrong", false);
    login.cmd_Login_Click();
    // An empty row set counts as a wrong password, yet the attempt still sets ACTIVE and starts
    // Timer1.
    EXPECT_EQ(t.dialogs->alerts, QStringList{"Invalid login provided, please try again."});
    EXPECT_FALSE(workingWindowsVisible());
    EXPECT_TRUE(login.isVisible());
    EXPECT_EQ(t.ctx.activity().state(), "ACTIVE");
    EXPECT_TRUE(login.Timer1.isActive());
}

// A password the LIMS knows, under an employee number with a fraction: refused, saying why.
TEST_F(LoginFixture, FractionalEmployeeNumberRefusesTheLoginWithItsReason) {
    t.dialogs->setNextKeyInput(true, "demo1");
    t.lims->pushRows(kLoginCols, {{QStringLiteral("101.6"), 0, "Ana", "Silva", "LAB"}});
    login.cmd_Login_Click();
    EXPECT_FALSE(login.Login_Ok);
    EXPECT_FALSE(workingWindowsVisible());
    // 101.6 is refused with an alert that quotes the value exactly as the LIMS gave it.
    EXPECT_EQ(t.dialogs->alerts,
              QStringList{"The LIMS gives \"101.6\" as the employee number for this password, "
                          "which is not a whole number the bench can record.  Ask the LIMS "
                          "administrator to correct it."});

    t.dialogs->alerts.clear();
    t.dialogs->setNextKeyInput(true, "demo1");
    // 57.00 is a whole number despite its decimals and is accepted as employee 57.
    t.lims->pushRows(kLoginCols, {{QStringLiteral("57.00"), 0, "Ana", "Silva", "LAB"}});
    login.cmd_Login_Click();
    EXPECT_TRUE(login.Login_Ok);
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
    EXPECT_EQ(t.models.employee().Emp_Num, 57);
}

TEST_F(LoginFixture, CancelledOrBlankKeyboardChangesNothing) {
    // Neither a cancelled keyboard nor an entry of only spaces reaches the LIMS or changes any
    // state.
    t.dialogs->setNextKeyInput(false, "");
    login.cmd_Login_Click();
    t.dialogs->setNextKeyInput(true, "   ");
    login.cmd_Login_Click();
    EXPECT_TRUE(t.lims->statements.isEmpty());
    EXPECT_EQ(t.ctx.activity().state(), "IDLE");
    EXPECT_FALSE(login.Timer1.isActive());
    EXPECT_TRUE(login.First_Login);
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());
}

TEST_F(LoginFixture, IdleTimeHibernatesAndLoginRestoresPlaces) {
    answerPassword("secret", true);
    login.cmd_Login_Click();
    header.move(0, 0);
    test.move(40, 120);
    rack.move(700, 120);

    // 299 seconds on the clock leave the windows up; one more, 300 in all, makes the next tick
    // hibernate.
    t.clock->advance(299);
    login.Timer1_Timer();
    EXPECT_TRUE(workingWindowsVisible());
    t.clock->advance(1);
    login.Timer1_Timer();
    EXPECT_EQ(t.ctx.activity().state(), "HIBERNATE");
    EXPECT_FALSE(header.isVisible() || test.isVisible() || rack.isVisible());
    EXPECT_TRUE(login.isVisible());

    // Somebody drags the windows while hidden; the next login puts them back.
    test.move(500, 500);
    rack.move(10, 10);
    answerPassword("secret", true);
    login.cmd_Login_Click();
    EXPECT_TRUE(workingWindowsVisible());
    // These are the places set before hibernation, not the places the windows were moved to while
    // hidden.
    EXPECT_EQ(test.pos(), QPoint(40, 120));
    EXPECT_EQ(rack.pos(), QPoint(700, 120));
    EXPECT_EQ(t.ctx.activity().state(), "ACTIVE");
}

TEST_F(LoginFixture, HibernateRequestTakesEffectAtNextTick) {
    answerPassword("secret", true);
    login.cmd_Login_Click();
    // Hibernate() only requests: the windows stay up until Timer1_Timer runs.
    login.Hibernate();
    EXPECT_TRUE(workingWindowsVisible());
    login.Timer1_Timer();
    EXPECT_EQ(t.ctx.activity().state(), "HIBERNATE");
    EXPECT_FALSE(test.isVisible());
}

TEST_F(LoginFixture, NoHibernationUnderAnOpenDialog) {
    answerPassword("secret", true);
    login.cmd_Login_Click();
    t.ctx.activity().setState("IDLE"); // what an open message box sets
    // An hour of idle time still does not hibernate while the state is IDLE.
    t.clock->advance(3600);
    login.Timer1_Timer();
    EXPECT_TRUE(workingWindowsVisible());
}

TEST_F(LoginFixture, HeaderLogOutShowsSplash) {
    answerPassword("secret", true);
    login.cmd_Login_Click();
    // The header's login image logs out at once, without waiting for a tick.
    header.img_Login->click();
    EXPECT_EQ(t.ctx.activity().state(), "HIBERNATE");
    EXPECT_TRUE(login.isVisible());
    EXPECT_FALSE(header.isVisible());
}

TEST_F(LoginFixture, ExitEndsTheProgramThroughTheSeam) {
    login.cmd_Exit->click();
    // programEnds counts ends of program through the seam; both the Exit button and App_Exit reach
    // it.
    EXPECT_EQ(t.programEnds, 1);
    login.App_Exit(); // no settings file, no port: still ends
    EXPECT_EQ(t.programEnds, 2);
}

TEST(HeaderStation, CaptionWithAndWithoutTestGroup) {
    TestContext t;
    Form_Header header(t.ctx, t.models.employee(), t.models.rack(), t.models.station());
    t.models.employee().Station = "PARTICLE COUNT";
    t.models.station().Test_Group = " PrtCount ";
    header.showStation();
    // The caption is Station, then " STATION ", then the Test_Group in brackets with its blanks as
    // stored. A blank group leaves only the trailing space.
    EXPECT_EQ(header.lbl_Station->text(), "PARTICLE COUNT STATION [ PrtCount ]");
    t.models.station().Test_Group = "  ";
    header.showStation();
    EXPECT_EQ(header.lbl_Station->text(), "PARTICLE COUNT STATION ");
}

} // namespace
