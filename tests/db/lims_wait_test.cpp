// Statements run on the LIMS thread while the interface thread keeps turning: what the wait
// shows, Stop waiting on reads and writes, the wait's bound, and what the wait holds back.
#include "db/Database.h"
#include "db/LimsWorker.h"
#include "seams/Activity.h"
#include "seams/BenchWaiter.h"
#include "session/LoginSession.h"
#include "support/GatedConnector.h"
#include "support/TestContext.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QString kRemoval = QStringLiteral(
    "exec lab.dbo.labtrack_testaction @labnumber = '01100663', @empnum = 57, @labcode = "
    "'QTAMIS', @testgrp = 'PrtCount', @testaction = 'TOO_DARK' ");

struct LimsWait : ::testing::Test {
    LimsWait() {
        t.ctx.setConnector(gate);
        t.ctx.config().set("wait.show_after_ms", "0");
    }
    ~LimsWait() override { gate->open(); }
    // Counts the turns of the interface thread's event loop.
    int ticks = 0;
    QTimer ticker;
    void countTurns() {
        QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks; });
        ticker.start(10);
    }
    std::shared_ptr<GatedConnector> gate = std::make_shared<GatedConnector>();
    TestContext t;
};

TEST_F(LimsWait, StatementRunsOnTheLimsThreadWhileTheInterfaceTurns) {
    countTurns();
    QTimer::singleShot(300, &ticker, [this] { gate->open(); });
    ResultSet rs;
    {
        const BenchWaiter::Words words(t.ctx.waiter(), QStringLiteral("Loading rack R1…"));
        rs = t.ctx.db().Get_Recordset(QStringLiteral("select 1 as A"));
    }
    EXPECT_EQ(rs.value(QStringLiteral("A")).toInt(), 1);
    EXPECT_GE(ticks, 3);
    ASSERT_EQ(gate->threads().size(), 1u);
    EXPECT_NE(gate->threads()[0], std::this_thread::get_id());
    ASSERT_FALSE(t.dialogs->waitViews.isEmpty());
    EXPECT_EQ(t.dialogs->waitViews.first().what, "Loading rack R1…");
    EXPECT_FALSE(t.dialogs->waitViews.first().stopOffered);
    EXPECT_EQ(t.dialogs->waitsOpen, 0);
    EXPECT_TRUE(t.dialogs->alerts.isEmpty());

    // The next statement runs on the same thread, where the kept-open connection lives.
    t.ctx.db().Get_Recordset(QStringLiteral("select 2 as A"));
    ASSERT_EQ(gate->threads().size(), 2u);
    EXPECT_EQ(gate->threads()[1], gate->threads()[0]);
}

// Stop waiting on a read ends it at once with an error text and no rows; it is cancelled at the
// LIMS, not tried again, and the next statement runs as usual.
TEST_F(LimsWait, StopWaitingOnAReadEndsItWithAnError) {
    t.ctx.config().set("wait.offer_stop_after", "0");
    t.dialogs->stopWhenOffered = true;
    const ResultSet rs = t.ctx.db().Get_Recordset(QStringLiteral("select 1 as A"), true);
    EXPECT_TRUE(rs.atEnd());
    EXPECT_EQ(
        t.dialogs->alerts,
        QStringList{"Error[-2147467259]\r\n\r\nThe bench stopped waiting for the LIMS after 0 "
                    "seconds.\r\n\r\n\r\n"});
    EXPECT_EQ(gate->cancels(), 1);
    EXPECT_EQ(gate->statements().size(), 1);

    t.dialogs->stopWhenOffered = false;
    gate->open();
    EXPECT_FALSE(t.ctx.db().Get_Recordset(QStringLiteral("select 2 as A")).atEnd());
}

// A write the bench stopped waiting for may have run: it says so, and is never sent again. One
// sent while it still holds the LIMS thread offers Stop waiting at once; stopped before it
// started, it was not sent, and never is.
TEST_F(LimsWait, StoppedWriteMayHaveRunAndOneBehindItWasNotSent) {
    gate->setCancelEndsStatements(false); // a driver that cannot cancel
    t.ctx.config().set("wait.offer_stop_after", "0");
    t.dialogs->stopWhenOffered = true;
    StatementOutcome first = t.ctx.db().runStatement(kRemoval, true);
    EXPECT_TRUE(first.outcomeUnknown());
    EXPECT_TRUE(first.waitStopped);
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(t.dialogs->alerts[0].contains(
        "The statement may have run at the LIMS; it was not sent again."));

    t.ctx.config().set("wait.offer_stop_after", "600");
    t.dialogs->waitViews.clear();
    StatementOutcome second = t.ctx.db().runStatement(kRemoval, false);
    ASSERT_FALSE(t.dialogs->waitViews.isEmpty());
    EXPECT_TRUE(t.dialogs->waitViews.first().stopOffered);
    EXPECT_EQ(second.run, StatementRun::NotSent);
    EXPECT_TRUE(Database::errorText(second.errors).contains("The statement was not sent."));

    // The first one ends at last; the second never reaches the LIMS.
    t.dialogs->stopWhenOffered = false;
    gate->open();
    EXPECT_FALSE(t.ctx.db().Get_Recordset(QStringLiteral("select 3 as A")).atEnd());
    EXPECT_EQ(gate->statements(), (QStringList{kRemoval, "select 3 as A"}));
}

// Nothing is waited for past the bound: the wait ends with the technician told, and a statement
// that keeps timing out is tried again only within it.
TEST_F(LimsWait, BoundEndsTheWaitAndTheRetries) {
    t.ctx.config().set("wait.limit", "1");
    const ResultSet rs = t.ctx.db().Get_Recordset(QStringLiteral("select 1 as A"), true);
    EXPECT_TRUE(rs.atEnd());
    ASSERT_EQ(t.dialogs->alerts.size(), 1);
    EXPECT_TRUE(t.dialogs->alerts[0].contains("The LIMS did not answer within 1 seconds."));
    gate->open();

    auto slow = std::make_shared<ScriptedConnector>();
    slow->fallback = [](const QString&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        StatementOutcome timedOut;
        timedOut.errors.append(DbError{kQueryTimeoutError, "Query timeout expired"});
        return timedOut;
    };
    t.ctx.setConnector(slow);
    t.dialogs->alerts.clear();
    t.ctx.db().Get_Recordset(QStringLiteral("select 2 as A"), false);
    // The last try was given up on: one more statement behind it says when it has ended.
    t.ctx.setConnector(gate);
    t.ctx.config().set("wait.limit", "60");
    t.ctx.db().Get_Recordset(QStringLiteral("select 3 as A"), false);
    EXPECT_GE(slow->statements.size(), 2);
    EXPECT_LT(slow->statements.size(), Database::kRetryLimit);
}

// While it waits the login state is parked (no hibernation under it); what may not run under a
// wait runs once it is over, before the waiting flow goes on, and not when its owner went.
TEST_F(LimsWait, WaitParksTheLoginStateAndHoldsBackWhatMayNotRunUnderIt) {
    LoginSession& session = t.models.login();
    t.ctx.activity().setState(QStringLiteral("ACTIVE"));
    QStringList order;
    QObject owner;
    auto gone = std::make_unique<QObject>();
    t.dialogs->whileWaiting = [&](const WaitView&) {
        if (!order.isEmpty())
            return;
        order.append(QStringLiteral("waiting as ") + session.App_State);
        t.ctx.waiter().afterWaits(&owner, [&] { order.append(QStringLiteral("held back")); });
        t.ctx.waiter().afterWaits(gone.get(), [&] { order.append(QStringLiteral("owner gone")); });
        gone.reset();
        gate->open();
    };
    t.ctx.db().Get_Recordset(QStringLiteral("select 1 as A"));
    order.append(QStringLiteral("flow goes on"));
    EXPECT_EQ(order, (QStringList{"waiting as IDLE", "held back", "flow goes on"}));
    EXPECT_EQ(session.App_State, "ACTIVE");
    EXPECT_FALSE(t.ctx.waiter().waiting());
    // With no wait under way it runs at once.
    bool ran = false;
    t.ctx.waiter().afterWaits(&owner, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

// Off the interface thread (the load tool's benches, the admin tool) the wait simply blocks,
// with the same bound.
TEST_F(LimsWait, OtherThreadsBlockWithinTheBound) {
    t.ctx.config().set("wait.limit", "1");
    t.ctx.db();
    t.ctx.waiter();
    StatementOutcome outcome;
    std::thread other([&] { outcome = t.ctx.db().runStatement(kRemoval, false); });
    other.join();
    EXPECT_TRUE(outcome.waitStopped);
    EXPECT_TRUE(outcome.outcomeUnknown());
    EXPECT_EQ(t.dialogs->waitsBegun, 0);
}

} // namespace
