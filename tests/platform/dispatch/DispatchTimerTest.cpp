/*
 * Drives DispatchTimer with a manual clock, so that deadlines of seconds pass without waiting, and
 * once with real time. Most tests make a timer on the fixture's queue, schedule and resume it,
 * then move the clock and read the count of firings. That count is settled only after a sync on
 * the queue, which returns behind the firings queued before it. The main queue test drains a run
 * loop instead, and the real-time test waits on a condition variable.
 */
#include "platform/dispatch/DispatchTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class DispatchTimerTest : public ::testing::Test {
protected:
    // Firings are handed to the queue during advance(); a sync round trip lets them run.
    void advance(Clock::Duration by) {
        clock_.advance(by);
        queue_->sync([] {});
    }

    ScopedManualClock clock_;
    std::shared_ptr<DispatchQueue> queue_ = DispatchQueue::make("timer");
    std::atomic<int> fired_{0};
    // Starts true and is only ever cleared, so a single firing off the queue still shows at the
    // end of a test.
    std::atomic<bool> onQueue_{true};

    // The timer comes back neither scheduled nor resumed, so each test chooses the order of those
    // calls.
    std::shared_ptr<DispatchTimer> makeTimer() {
        auto timer = DispatchTimer::make(queue_);
        timer->setEventHandler([this] {
            if (!queue_->isCurrent()) onQueue_ = false;
            ++fired_;
        });
        return timer;
    }
};

TEST_F(DispatchTimerTest, OneShotFiresOnceWhenItsDeadlineIsReached) {
    auto timer = makeTimer();
    timer->schedule(seconds(5));
    timer->resume();

    advance(milliseconds(4999));
    EXPECT_EQ(fired_, 0);
    advance(milliseconds(1));
    EXPECT_EQ(fired_, 1);
    advance(seconds(60));
    EXPECT_EQ(fired_, 1);
    EXPECT_TRUE(onQueue_);
}

TEST_F(DispatchTimerTest, RepeatingFiresOncePerElapsedInterval) {
    auto timer = makeTimer();
    timer->schedule(seconds(30), seconds(30));
    timer->resume();

    advance(seconds(29));
    EXPECT_EQ(fired_, 0);
    advance(seconds(1));
    EXPECT_EQ(fired_, 1);
    // One step from 30 s to 120 s passes the deadlines at 60, 90 and 120 s. A resumed timer fires
    // for each of them: 1 + 3 = 4.
    advance(seconds(90));
    EXPECT_EQ(fired_, 4);
    EXPECT_TRUE(onQueue_);
}

TEST_F(DispatchTimerTest, NeverFiresBeforeTheFirstResume) {
    auto timer = makeTimer();
    timer->schedule(seconds(1));
    advance(seconds(10));
    EXPECT_EQ(fired_, 0);
}

TEST_F(DispatchTimerTest, SuspendedTimerHoldsItsFiringsAndMergesThemOnResume) {
    auto timer = makeTimer();
    timer->schedule(seconds(1), seconds(1));
    timer->resume();
    advance(seconds(1));
    ASSERT_EQ(fired_, 1);

    timer->suspend();
    // The deadlines from 2 s to 11 s pass while suspended; resuming yields one firing for all ten,
    // so the count goes from 1 to 2.
    advance(seconds(10));
    EXPECT_EQ(fired_, 1);

    timer->resume();
    queue_->sync([] {});
    EXPECT_EQ(fired_, 2);
    advance(seconds(1));
    EXPECT_EQ(fired_, 3);
}

TEST_F(DispatchTimerTest, SuspendedWithNothingDueFiresNothingOnResume) {
    auto timer = makeTimer();
    timer->schedule(seconds(10));
    timer->resume();
    timer->suspend();
    advance(seconds(5));
    timer->resume();
    queue_->sync([] {});
    EXPECT_EQ(fired_, 0);
    advance(seconds(5));
    EXPECT_EQ(fired_, 1);
}

TEST_F(DispatchTimerTest, CancelStopsAFiringAlreadyHandedToTheQueue) {
    auto timer = makeTimer();
    timer->schedule(seconds(1), seconds(1));
    timer->resume();

    // Hold the queue so that the firing waits in it while the timer is cancelled.
    std::mutex mutex;
    std::condition_variable changed;
    bool blocked = false;
    bool release = false;
    queue_->async([&] {
        std::unique_lock lock(mutex);
        blocked = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, seconds(10), [&] { return blocked; }));
    }
    // Not the fixture's advance(): its sync would wait behind the blocked task, which is released
    // only further down.
    clock_.advance(seconds(1));
    timer->cancel();
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    queue_->sync([] {});
    EXPECT_EQ(fired_, 0);
    EXPECT_TRUE(timer->isCancelled());
    advance(seconds(10));
    EXPECT_EQ(fired_, 0);
}

TEST_F(DispatchTimerTest, RescheduleReplacesTheEarlierDeadline) {
    auto timer = makeTimer();
    timer->schedule(seconds(1));
    timer->resume();
    // The timer stays resumed across the new schedule. The old deadline at 1 s falls within the
    // next 4 s, so a firing there would show that it survived.
    timer->schedule(seconds(5));
    advance(seconds(4));
    EXPECT_EQ(fired_, 0);
    advance(seconds(1));
    EXPECT_EQ(fired_, 1);
}

TEST_F(DispatchTimerTest, ReleasedTimerStopsFiring) {
    auto timer = makeTimer();
    timer->schedule(seconds(1), seconds(1));
    timer->resume();
    // Drops the test's reference without a cancel().
    timer.reset();
    advance(seconds(5));
    EXPECT_EQ(fired_, 0);
}

TEST_F(DispatchTimerTest, TimerOnTheMainQueueRunsWhenTheRunLoopDrains) {
    auto timer = DispatchTimer::make(DispatchQueue::main());
    bool firedOnMain = false;
    timer->setEventHandler([&] { firedOnMain = isMainThread(); });
    timer->schedule(seconds(30));
    timer->resume();
    // The test body occupies the main thread, so the firing can't run until runUntil() drains the
    // main queue below.
    clock_.advance(seconds(30));
    EXPECT_FALSE(firedOnMain);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return firedOnMain; }, seconds(10)));
}

TEST(DispatchTimerSystemClockTest, FiresOnRealTime) {
    auto queue = DispatchQueue::make("timer");
    auto timer = DispatchTimer::make(queue);
    std::mutex mutex;
    std::condition_variable changed;
    int fired = 0;
    timer->setEventHandler([&] {
        std::lock_guard lock(mutex);
        ++fired;
        changed.notify_all();
    });
    timer->schedule(milliseconds(1), milliseconds(1));
    timer->resume();
    std::unique_lock lock(mutex);
    // Three firings show that the timer repeats; the 10 s only bound a failing run.
    EXPECT_TRUE(changed.wait_for(lock, seconds(10), [&] { return fired >= 3; }));
    // A handler waiting for this mutex would block the queue, and the sync below would then never
    // return.
    lock.unlock();
    timer->cancel();
    // A handler that started before cancel() may still be running; let it finish before the locals go.
    queue->sync([] {});
}

}  // namespace
}  // namespace orbelan::platform
