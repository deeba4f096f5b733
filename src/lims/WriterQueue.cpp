/*
 * Hands out turns by ticket: take queues a ticket and waits until nothing is held and its ticket
 * is the oldest, and give clears the hold and wakes every waiter to check again.
 */
#include "lims/WriterQueue.h"

#include <algorithm>

bool WriterQueue::take(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    m_waiting.push_back(ticket);
    const bool turn = m_changed.wait_until(lock, deadline,
                                           [&] { return !m_held && m_waiting.front() == ticket; });
    // A timed-out ticket is removed too, so it cannot block the writers behind it.
    m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), ticket));
    if (turn) {
        m_held = true;
        return true;
    }
    lock.unlock();
    // The writer behind this one may be first now.
    m_changed.notify_all();
    return false;
}

void WriterQueue::give() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

int WriterQueue::waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_waiting.size());
}
