#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "orbelan/Environment.h"
#include "orbelan/Orbelan.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Sandbox.h"
#include "platform/testing/ClosedPort.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/ThreadName.h"
#include "support/TemporaryDirectory.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

TEST(ShutdownTest, LetsQueuedWorkFinishThenEndsTheWorkerAndTimerThreads) {
    auto queue = platform::DispatchQueue::make("work");
    std::atomic<int> ran{0};
    for (int i = 0; i < 100; ++i) queue->async([&] { ++ran; });
    queue->asyncAfter(1ms, [&] { ++ran; });
    // The delayed task goes to the queue once its deadline passes; wait for that without the pool's help.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (ran < 101 && std::chrono::steady_clock::now() < end) std::this_thread::yield();

    EXPECT_TRUE(Orbelan::shutdown(10s));
    EXPECT_EQ(ran, 101);
    EXPECT_EQ(testing::threadCountNamedSettlingAt(platform::kWorkerThreadName, 0), 0u);
    EXPECT_EQ(testing::threadCountNamedSettlingAt(platform::kTimerThreadName, 0), 0u);

    // The kit works on afterwards.
    auto group = platform::DispatchGroup::make();
    group->enter();
    queue->async([group] { group->leave(); });
    EXPECT_TRUE(group->wait(10s));
    EXPECT_TRUE(Orbelan::shutdown());
}

TEST(ShutdownTest, AStartedKitKeepsNoThreadRunningThoughItsTimersWaitOnTheClock) {
    testsupport::TemporaryDirectory sandbox;
    platform::Sandbox::setRoot(sandbox.path().string());
    // Nothing answers: the start-up requests fail at once.
    ASSERT_TRUE(setEndpointHostOverride("http://127.0.0.1:" + std::to_string(testing::closedPort())));
    Orbelan::start(Orbelan::Config("shutdown-key"));
    Orbelan::track("Launched");
    // The flush timer is made on the main queue; its next firing then waits on the clock.
    Orbelan::runMainQueueUntilIdle(2s);

    // The event stays on disk, for nothing answers; the threads end all the same.
    EXPECT_FALSE(Orbelan::shutdown(10s));
    // The main thread, and a sanitizer's own thread if it has one.
    const std::size_t baseline = 1 + testing::runtimeThreadAllowance();
    EXPECT_LE(testing::threadCountSettlingAt(baseline), baseline);
    EXPECT_EQ(testing::threadCountNamed(platform::kTimerThreadName), 0u);
    setEndpointHostOverride(std::nullopt);
    platform::Sandbox::setRoot(std::nullopt);
}

TEST(ShutdownTest, StopsNothingWhileWorkOutlastsTheBoundOrWhenCalledFromQueuedWork) {
    auto queue = platform::DispatchQueue::make("busy");
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool release = false;
    std::atomic<bool> fromInside{true};
    queue->async([&] {
        fromInside = Orbelan::shutdown(1ms);
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return started; }));
    }
    EXPECT_FALSE(fromInside);
    EXPECT_FALSE(Orbelan::shutdown(10ms));
    EXPECT_GE(testing::threadCountNamed(platform::kWorkerThreadName), 1u);
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    EXPECT_TRUE(Orbelan::shutdown(10s));
}

}  // namespace
}  // namespace orbelan
