/*
 * Checks how many operations an OperationQueue runs at once: several by default, two under a limit
 * of two, and one at a time, in order, under a limit of one. The first two tests hold operations
 * on a condition variable, so that overlap is shown by operations meeting and not by timing.
 * Results are read after waiting for the queue to finish.
 */
#include "platform/dispatch/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orbelan::platform {
namespace {

constexpr auto kOperationBound = std::chrono::seconds(10);

TEST(OperationQueueTest, RunsOperationsConcurrentlyByDefault) {
    auto queue = OperationQueue::make("parallel");
    EXPECT_EQ(queue->maxConcurrentOperationCount(), OperationQueue::kDefaultMaxConcurrentOperationCount);
    // Each operation waits for the other to start, which only works if both run at once.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::atomic<int> metEachOther{0};
    for (int i = 0; i < 2; ++i) {
        queue->addOperation([&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            // Waiting gives up the mutex, which lets the other operation in to raise started to 2.
            // Run one after the other, the first would time out uncounted.
            if (changed.wait_for(lock, kOperationBound, [&] { return started == 2; })) ++metEachOther;
        });
    }
    EXPECT_TRUE(queue->waitUntilAllOperationsAreFinished(kOperationBound));
    EXPECT_EQ(metEachOther, 2);
}

TEST(OperationQueueTest, KeepsToTheConcurrencyLimit) {
    auto queue = OperationQueue::make("limited");
    queue->setMaxConcurrentOperationCount(2);
    EXPECT_EQ(queue->maxConcurrentOperationCount(), 2);

    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int maxRunning = 0;
    int finished = 0;
    bool open = false;
    constexpr int kOperations = 8;
    for (int i = 0; i < kOperations; ++i) {
        queue->addOperation([&] {
            std::unique_lock lock(mutex);
            ++running;
            // An operation stays counted while it waits for open, so a third one let in beside two
            // would raise the maximum to 3.
            maxRunning = std::max(maxRunning, running);
            changed.notify_all();
            changed.wait_for(lock, kOperationBound, [&] { return open; });
            --running;
            ++finished;
        });
    }
    {
        std::unique_lock lock(mutex);
        // None can finish before open is set, short of a timeout, so two of the eight are held
        // here and six are still to run.
        ASSERT_TRUE(changed.wait_for(lock, kOperationBound, [&] { return running == 2; }));
        open = true;
        changed.notify_all();
    }
    EXPECT_TRUE(queue->waitUntilAllOperationsAreFinished(kOperationBound));
    std::lock_guard lock(mutex);
    EXPECT_EQ(finished, kOperations);
    EXPECT_EQ(maxRunning, 2);
}

TEST(OperationQueueTest, SerialQueueRunsInAddedOrderOnItsOwnThreads) {
    auto queue = OperationQueue::make("serial");
    queue->setMaxConcurrentOperationCount(1);
    std::vector<int> order;  // touched by one operation at a time
    std::atomic<bool> ranOnCaller{false};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 100; ++i) {
        // Copies i, since the loop moves on before the operation may run.
        queue->addOperation([&, i] {
            if (std::this_thread::get_id() == caller) ranOnCaller = true;
            order.push_back(i);
        });
    }
    EXPECT_TRUE(queue->waitUntilAllOperationsAreFinished(kOperationBound));
    EXPECT_FALSE(ranOnCaller);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace orbelan::platform
