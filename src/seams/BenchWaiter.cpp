/*
 * Waits for work running on another thread. On the interface thread it keeps the event loop
 * turning and shows a wait window whose Stop button can end the wait; on any other thread it
 * blocks. Each wait shares a WaitState with its wake-up, its Stop button and its ticker, and
 * whichever ends it first decides the outcome. Words pushes text for nested flows. afterWaits
 * queues work until the outermost wait has ended.
 */
#include "seams/BenchWaiter.h"

#include "seams/Activity.h"
#include "seams/AppContext.h"
#include "seams/Dialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {

// How often a wait looks at its clock: the window's seconds and the bounds.
constexpr int kTickMs = 100;

// One wait, as its wake-ups and its Stop waiting see it: they may come after it has ended.
struct WaitState {
    QEventLoop* loop = nullptr;
    WaitEnd end = WaitEnd::Finished;

    // Only the first ending counts: clearing loop turns later wake-ups, stops and ticks into
    // no-ops. The state is shared, so a wake-up that arrives after wait() returned still finds
    // live memory.
    void endWith(WaitEnd how) {
        if (!loop)
            return;
        end = how;
        loop->quit();
        loop = nullptr;
    }
};

} // namespace

BenchWaiter::BenchWaiter(AppContext& ctx) : m_ctx(ctx), m_receiver(std::make_unique<QObject>()) {}

BenchWaiter::~BenchWaiter() = default;

BenchWaiter::Words::Words(BenchWaiter& waiter, const QString& words) : m_waiter(waiter) {
    // Words objects form a stack; each destructor removes the last entry, so they must end in
    // reverse order, as scoped objects do.
    m_waiter.m_words.append(words);
}

BenchWaiter::Words::~Words() {
    m_waiter.m_words.removeLast();
}

WaitBounds BenchWaiter::bounds() const {
    return m_ctx.config().waitBounds();
}

bool BenchWaiter::turnsHere() const {
    const QCoreApplication* app = QCoreApplication::instance();
    // Needs an application object, its main thread, and a receiver living there, so that queued
    // wake-ups reach this loop.
    return app && QThread::currentThread() == app->thread() &&
           m_receiver->thread() == QThread::currentThread();
}

void BenchWaiter::afterWaits(QObject* context, std::function<void()> later) {
    // No wait is under way, so the work runs at once instead of being queued.
    if (m_depth == 0) {
        later();
        return;
    }
    m_later.append(Later{context, std::move(later)});
}

WaitEnd BenchWaiter::wait(Awaitable& work, const QString& what, std::chrono::milliseconds limit,
                          bool stopAtOnce) {
    // Work already finished or no time left ends here, without a window or a change of state.
    if (work.isFinished())
        return WaitEnd::Finished;
    if (limit <= std::chrono::milliseconds::zero())
        return WaitEnd::OutOfTime;
    if (!turnsHere())
        return work.waitFor(limit) ? WaitEnd::Finished : WaitEnd::OutOfTime;

    const WaitBounds bounds = this->bounds();
    // The innermost Words win over the caller's what.
    const QString words = m_words.isEmpty() ? what : m_words.last();
    Dialogs& dialogs = m_ctx.dialogs();
    Activity& activity = m_ctx.activity();
    const QString parkedState = activity.state();

    QEventLoop loop;
    auto state = std::make_shared<WaitState>();
    state->loop = &loop;
    // From the finishing thread: the wake-up is posted to this thread, where the state lives.
    work.setWaker([state, receiver = m_receiver.get()] {
        QMetaObject::invokeMethod(
            receiver, [state] { state->endWith(WaitEnd::Finished); }, Qt::QueuedConnection);
    });

    // Counted before the loop starts, so afterWaits calls made during the wait are queued.
    ++m_depth;
    activity.setState(QStringLiteral("IDLE"));
    dialogs.beginWait([state] { state->endWith(WaitEnd::Stopped); });
    QElapsedTimer clock;
    clock.start();
    WaitView shown;
    bool windowUp = false;
    QTimer ticker;
    ticker.setInterval(kTickMs);
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        const std::chrono::milliseconds waited(clock.elapsed());
        if (waited >= limit) {
            state->endWith(WaitEnd::OutOfTime);
            return;
        }
        if (waited < bounds.showAfter)
            return;
        // Seconds are truncated: 2499 ms shows 2. showWait runs only when the view changes, about
        // once a second, plus once when Stop is first offered.
        const WaitView view{words, int(waited.count() / 1000),
                            stopAtOnce || waited >= bounds.offerStopAfter};
        if (!windowUp || !(view == shown)) {
            windowUp = true;
            shown = view;
            dialogs.showWait(view);
        }
    });
    ticker.start();
    // The work may have finished before the waker was set; its wake-up is then on its way.
    if (state->loop)
        loop.exec();
    ticker.stop();
    work.clearWaker();
    // A wake-up still queued now finds loop null and does nothing.
    state->loop = nullptr;
    // Work that finished counts as Finished even if Stop or the limit ended the loop.
    const WaitEnd end = work.isFinished() ? WaitEnd::Finished : state->end;

    dialogs.endWait();
    activity.setState(parkedState);
    if (--m_depth == 0) {
        // The list is taken out first, so a queued call that adds more calls does not change the
        // list being walked; calls whose context was destroyed are skipped.
        const QList<Later> later = std::exchange(m_later, {});
        for (const Later& each : later) {
            if (each.context)
                each.run();
        }
    }
    return end;
}
