// The turns of a process's writers to one file: in the order asked for, given up at a deadline.
#include "lims/WriterQueue.h"

#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(WriterQueue, TurnsGoInTheOrderAskedFor) {
    WriterQueue queue;
    ASSERT_TRUE(queue.take(WriterQueue::Clock::now()));
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> writers;
    for (int i = 0; i < 6; ++i) {
        writers.emplace_back([&, i] {
            if (!queue.take(WriterQueue::Clock::now() + 60s))
                return;
            {
                std::lock_guard<std::mutex> lock(orderMutex);
                order.push_back(i);
            }
            queue.give();
        });
        while (queue.waiting() < i + 1)
            std::this_thread::yield();
    }
    queue.give();
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// A writer that gives up at its deadline leaves the queue: the one behind it is not held up.
TEST(WriterQueue, AWriterPastItsDeadlineLeavesTheQueue) {
    WriterQueue queue;
    ASSERT_TRUE(queue.take(WriterQueue::Clock::now()));
    bool later = false;
    std::thread patient([&] { later = queue.take(WriterQueue::Clock::now() + 60s); });
    while (queue.waiting() < 1)
        std::this_thread::yield();
    EXPECT_FALSE(queue.take(WriterQueue::Clock::now() + 20ms));
    EXPECT_EQ(queue.waiting(), 1);
    queue.give();
    patient.join();
    EXPECT_TRUE(later);
    EXPECT_FALSE(queue.take(WriterQueue::Clock::now())); // the patient one holds it
    queue.give();
    EXPECT_TRUE(queue.take(WriterQueue::Clock::now()));
}

} // namespace
