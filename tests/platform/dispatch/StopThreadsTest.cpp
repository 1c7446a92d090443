// The end of the process's threads when a network thread does not end: one that the kernel holds (in a name lookup,
// say) keeps neither the worker pool nor the timer thread running, and the stop names it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Shutdown.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/SelfEndingThreads.h"
#include "platform/thread/ThreadName.h"

namespace orbelan::platform {
namespace {

using namespace std::chrono_literals;

// A counted thread named as a network thread that blocks until let go, as one the kernel holds does: it does not
// look at the end of the process.
class LingeringThread {
public:
    LingeringThread() {
        SelfEndingThreads::start(
            kNetworkThreadName, [] {},
            [this] {
                std::unique_lock<std::mutex> guard(lock_);
                running_ = true;
                changed_.notify_all();
                changed_.wait(guard, [&] { return released_; });
            });
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return running_; });
    }
    ~LingeringThread() { release(); }
    void release() {
        std::lock_guard<std::mutex> guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool running_ = false;
    bool released_ = false;
};

TEST(StopThreadsTest, TheWorkersAndTheTimerStopThoughANetworkThreadLingersAndItIsNamed) {
    // Workers and the timer thread run: a queue's work, and a deadline waiting on the clock.
    auto queue = DispatchQueue::make("stop-threads");
    std::atomic<bool> ran{false};
    queue->async([&] { ran = true; });
    queue->asyncAfter(std::chrono::hours(1), [] {});
    queue->sync([] {});
    ASSERT_TRUE(ran);
    ASSERT_GT(testing::threadCountNamed(kTimerThreadName), 0u);
    LingeringThread network;

    std::atomic<int> atBound{0};
    const auto now = std::chrono::steady_clock::now();
    const auto stop = stopThreads(now + 50ms, now + 250ms, [&] { ++atBound; });
    EXPECT_FALSE(stop.ended);
    EXPECT_EQ(stop.running, std::vector<std::string>{std::string(kNetworkThreadName)});
    EXPECT_EQ(atBound, 1) << "what still runs at the bound is for the caller to cancel";
    EXPECT_EQ(testing::threadCountNamed(kWorkerThreadName), 0u);
    EXPECT_EQ(testing::threadCountNamed(kTimerThreadName), 0u);

    network.release();
    EXPECT_TRUE(shutdownThreads(10s));
}

}  // namespace
}  // namespace orbelan::platform
