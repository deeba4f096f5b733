#pragma once

#include "db/Waiting.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class AppContext;
class QObject;

// How the bench waits for the LIMS thread or the disk writer: on the interface thread it keeps
// turning the event loop (bath countdowns, the counter window's progress, serial data and repaints
// all go on), after a moment shows the wait window with what it waits for and the seconds so
// far, offers Stop waiting after a bound, and ends the wait at the limit. While it waits:
//  - the dialogs hold off every touch from the windows open when it began (Dialogs::beginWait),
//    so no touch starts another flow, and the login state is parked at "IDLE", so the idle
//    check does not hibernate;
//  - whatever may not run under it (the counter link's received data) asks afterWaits() to run
//    once the waits have ended, before the waiting flow goes on.
// So the flow that waits cannot be entered again while it waits, and keeps its plain shape: a
// caller that needs the answer gets it as from a plain call.
// On any other thread (tools, the load tool's benches), or without an application object, it
// blocks as BlockingWaiter does.
class BenchWaiter : public Waiter {
public:
    explicit BenchWaiter(AppContext& ctx);
    ~BenchWaiter() override;
    BenchWaiter(const BenchWaiter&) = delete;
    BenchWaiter& operator=(const BenchWaiter&) = delete;

    WaitEnd wait(Awaitable& work, const QString& what, std::chrono::milliseconds limit,
                 bool stopAtOnce = false) override;
    // The installation's bounds (InstallConfig::waitBounds).
    WaitBounds bounds() const override;

    // The words a flow gives the waits it starts while this lives ("Saving the count of
    // sample 01100601 to the LIMS…"); the innermost words win.
    class Words {
    public:
        Words(BenchWaiter& waiter, const QString& words);
        ~Words();
        Words(const Words&) = delete;
        Words& operator=(const Words&) = delete;

    private:
        BenchWaiter& m_waiter;
    };

    // A wait is under way on the interface thread.
    bool waiting() const { return m_depth > 0; }
    // Runs later once no wait is under way (at once when none is), on the interface thread;
    // dropped when context goes first.
    void afterWaits(QObject* context, std::function<void()> later);

private:
    struct Later {
        QPointer<QObject> context;
        std::function<void()> run;
    };
    bool turnsHere() const;

    AppContext& m_ctx;
    // Receives the LIMS thread's and the writer's wake-ups; outlives every wait.
    std::unique_ptr<QObject> m_receiver;
    QStringList m_words;
    int m_depth = 0;
    QList<Later> m_later;
};
