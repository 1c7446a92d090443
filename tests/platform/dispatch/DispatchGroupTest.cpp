/*
 * Checks how a group counts enter against leave and tells others when the count reaches zero,
 * either by a notify block on a queue or by a blocking wait. Blocks sent to the main queue run
 * only while the test pumps the main run loop.
 */
#include "platform/dispatch/DispatchGroup.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"

namespace orbelan::platform {
namespace {

// Limits a failing run only; a passing wait returns as soon as its condition holds.
constexpr auto kBound = std::chrono::seconds(10);

TEST(DispatchGroupTest, NotifiesOnTheGivenQueueAfterTheLastLeave) {
    auto group = DispatchGroup::make();
    std::atomic<int> done{0};
    std::vector<std::shared_ptr<DispatchQueue>> workers;
    for (int i = 0; i < 4; ++i) workers.push_back(DispatchQueue::make("worker"));
    // All four enters come before any worker starts, or an early leave could bring the count to
    // zero too soon.
    for (std::size_t i = 0; i < workers.size(); ++i) group->enter();

    // Plain variables suffice: the block and the runUntil condition both run on the main thread.
    bool notified = false;
    int doneWhenNotified = -1;
    group->notify(DispatchQueue::main(), [&] {
        notified = isMainThread();
        doneWhenNotified = done;
    });
    for (auto& worker : workers) {
        worker->async([&, group] {
            // Counted before leaving, so the notify block is sure to see 4.
            ++done;
            group->leave();
        });
    }
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return notified; }, kBound));
    EXPECT_EQ(doneWhenNotified, 4);
}

TEST(DispatchGroupTest, NotifyOnAnEmptyGroupIsSubmittedAtOnceButNotRunInline) {
    auto group = DispatchGroup::make();
    bool ran = false;
    group->notify(DispatchQueue::main(), [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran; }, kBound));
}

TEST(DispatchGroupTest, WaitReportsWhetherTheWorkFinished) {
    auto group = DispatchGroup::make();
    // Nothing was entered, so even a zero timeout succeeds.
    EXPECT_TRUE(group->wait(std::chrono::milliseconds(0)));
    group->enter();
    EXPECT_FALSE(group->wait(std::chrono::milliseconds(1)));
    auto worker = DispatchQueue::make("worker");
    worker->async([group] { group->leave(); });
    EXPECT_TRUE(group->wait(kBound));
}

TEST(DispatchGroupDeathTest, LeaveWithoutEnterStopsTheProcess) {
    // Runs the death test in a freshly started process, since forking one that already has worker
    // threads is risky.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DispatchGroup().leave(), "leave\\(\\) without a matching enter\\(\\)");
}

}  // namespace
}  // namespace orbelan::platform
