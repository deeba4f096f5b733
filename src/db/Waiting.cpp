#include "db/Waiting.h"

void Awaitable::finish() {
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    m_finished = true;
    m_done.notify_all();
    // Called under the lock, so that a waiter clearing it afterwards never sees it run late.
    if (m_waker)
        m_waker();
}

bool Awaitable::isFinished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void Awaitable::setWaker(std::function<void()> waker) {
    std::lock_guard lock(m_mutex);
    m_waker = std::move(waker);
    if (m_finished && m_waker)
        m_waker();
}

void Awaitable::clearWaker() {
    std::lock_guard lock(m_mutex);
    m_waker = nullptr;
}

bool Awaitable::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_done.wait_for(lock, limit, [this] { return m_finished; });
}

WaitEnd BlockingWaiter::wait(Awaitable& work, const QString&, std::chrono::milliseconds limit,
                             bool) {
    return work.waitFor(limit) ? WaitEnd::Finished : WaitEnd::OutOfTime;
}
