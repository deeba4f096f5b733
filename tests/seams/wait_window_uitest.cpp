// The wait window as the technician sees it while the bench waits for the LIMS or the disk:
// shown after a moment with what is waited for, Stop waiting offered after its bound, every
// touch on the working windows dropped meanwhile, a box opened under the wait answerable.
#include "db/Waiting.h"
#include "seams/BenchWaiter.h"
#include "seams/Messages.h"
#include "seams/ui/Form_Alert.h"
#include "seams/ui/Form_Wait.h"
#include "seams/ui/UiClickLabel.h"
#include "seams/ui/UiDialogs.h"
#include "support/TestContext.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct WaitWindow : ::testing::Test {
    WaitWindow() {
        t.ctx.setDialogs(dialogs);
        t.ctx.config().set("wait.show_after_ms", "200");
        t.ctx.config().set("wait.offer_stop_after", "1");
        working.setGeometry(0, 0, 300, 200);
        button.setGeometry(10, 10, 100, 40);
        QObject::connect(&button, &QPushButton::clicked, [this] { ++touches; });
        working.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&working));
    }
    // Runs act at ms after now, under whatever event loop turns then.
    void at(int ms, std::function<void()> act) { QTimer::singleShot(ms, &working, std::move(act)); }

    TestContext t;
    std::shared_ptr<UiDialogs> dialogs = std::make_shared<UiDialogs>(t.ctx);
    QWidget working;
    QPushButton button{&working};
    int touches = 0;
};

TEST_F(WaitWindow, ShowsWhatItWaitsForDropsTouchesAndStopsOnRequest) {
    Awaitable never;
    bool shownLate = false;
    bool stopAtFirst = true;
    QString words;
    at(100, [&] { shownLate = dialogs->waitWindow() == nullptr; });
    at(400, [&] {
        Form_Wait* window = dialogs->waitWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        words = window->lbl_message->text();
        stopAtFirst = window->cmd_Stop->isVisible();
        // A touch on a working window under the wait is dropped, not kept for later.
        QTest::mouseClick(&button, Qt::LeftButton);
    });
    at(1500, [&] {
        Form_Wait* window = dialogs->waitWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->cmd_Stop->isVisible());
        QTest::mouseClick(window->cmd_Stop, Qt::LeftButton);
    });
    WaitEnd end;
    {
        const BenchWaiter::Words what(t.ctx.waiter(), "Loading rack R1…");
        end = t.ctx.waiter().wait(never, "Waiting for the LIMS…", std::chrono::seconds(20));
    }
    EXPECT_EQ(end, WaitEnd::Stopped);
    EXPECT_TRUE(shownLate);
    EXPECT_EQ(words, "Loading rack R1…");
    EXPECT_FALSE(stopAtFirst);
    EXPECT_EQ(touches, 0);
    EXPECT_EQ(dialogs->waitWindow(), nullptr);
    // Over: the working window takes touches again.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(touches, 1);
}

// A box that comes up under a wait (a log failure's message) takes its touch: the wait never
// locks the technician out of what it shows.
TEST_F(WaitWindow, BoxOpenedUnderTheWaitIsAnswerable) {
    Awaitable work;
    bool answered = false;
    at(300, [&] {
        at(200, [&] {
            auto* box = qobject_cast<Form_Alert*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            QTest::mouseClick(box->lbl_ok, Qt::LeftButton);
            if (box->isVisible())
                box->done(0); // dropped: end the test rather than hang it
            else
                answered = true;
        });
        Show_Alert(t.ctx, "Could not create PC active log file");
        work.finish();
    });
    EXPECT_EQ(t.ctx.waiter().wait(work, "Writing the count log…", std::chrono::seconds(20)),
              WaitEnd::Finished);
    EXPECT_TRUE(answered);
}

} // namespace
