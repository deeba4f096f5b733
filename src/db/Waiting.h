#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Work that finishes on another thread (a LIMS statement on the LIMS thread, the count logs on
// the writer thread), and the thread that waits for it. Thread-safe.
class Awaitable {
public:
    virtual ~Awaitable() = default;
    // Marks the work done (from any thread) and wakes the waiter once.
    void finish();
    bool isFinished() const;
    // Called on the finishing thread when the work finishes, or at once when it has. The waiter
    // clears it before it goes, so that it is never called after.
    void setWaker(std::function<void()> waker);
    void clearWaker();
    // Blocks the calling thread until the work is done or the time is up; true when done.
    bool waitFor(std::chrono::milliseconds limit);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::function<void()> m_waker;
};

// How a wait ended.
enum class WaitEnd {
    Finished,
    // The technician stopped waiting.
    Stopped,
    // The bound of the wait ran out.
    OutOfTime,
};

// How long the bench waits, and when it says so.
struct WaitBounds {
    // The wait window shows after this long.
    std::chrono::milliseconds showAfter{500};
    // It offers to stop waiting after this long.
    std::chrono::milliseconds offerStopAfter{10000};
    // Nothing is waited for longer: the LIMS statement with its retries, the disk.
    std::chrono::milliseconds limit{60000};
};

// How the program waits for work on another thread. The bench keeps its interface turning and
// says what it waits for (seams/BenchWaiter); tools simply block (BlockingWaiter).
class Waiter {
public:
    virtual ~Waiter() = default;
    // Waits until work is done, the technician stops waiting or limit has passed. what says what
    // is waited for; stopAtOnce offers to stop waiting from the start (the thing waited on is
    // known to hang).
    virtual WaitEnd wait(Awaitable& work, const QString& what, std::chrono::milliseconds limit,
                         bool stopAtOnce = false) = 0;
    virtual WaitBounds bounds() const { return WaitBounds(); }
};

// Blocks the calling thread: no interface to keep turning, nobody to press Stop.
class BlockingWaiter : public Waiter {
public:
    WaitEnd wait(Awaitable& work, const QString& what, std::chrono::milliseconds limit,
                 bool stopAtOnce = false) override;
};
