#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

// The turns of the connections of one process that write to one SQLite file: one writer at a
// time, in the order they asked. Without it, writers meeting SQLite's lock sleep and poll, and
// a burst of them takes far longer than the sum of its writes, in no order (a late writer can
// overtake one that has waited long). Writers of other processes still meet the file's lock.
class WriterQueue {
public:
    using Clock = std::chrono::steady_clock;

    // Waits for the turn until the deadline; false when it did not come.
    bool take(Clock::time_point deadline);
    void give();
    // How many wait for their turn (tests order them with it).
    int waiting();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Tickets of the writers waiting, oldest first.
    std::deque<std::uint64_t> m_waiting;
    std::uint64_t m_nextTicket = 0;
    bool m_held = false;
};
