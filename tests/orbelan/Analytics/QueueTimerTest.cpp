#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "orbelan/Analytics/QueueTimer.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using platform::DispatchQueue;
using platform::RunLoop;

class QueueTimerTest : public ::testing::Test {
protected:
    // Moves the manual clock on, then runs what the firings put on the main queue.
    void advance(platform::Clock::Duration by) {
        clock.advance(by);
        RunLoop::main().runUntilIdle();
    }
    std::unique_ptr<QueueTimer> makeTimer(double interval = 10) {
        return std::make_unique<QueueTimer>(interval, DispatchQueue::main(), [this] { ++fired; });
    }

    platform::ScopedManualClock clock;
    int fired = 0;
};

TEST_F(QueueTimerTest, FirstFiresOneIntervalAfterItIsMadeThenEveryInterval) {
    auto timer = makeTimer();
    EXPECT_EQ(timer->state(), QueueTimer::State::resumed);
    advance(9999ms);
    EXPECT_EQ(fired, 0);
    advance(1ms);
    EXPECT_EQ(fired, 1);
    advance(10s);
    EXPECT_EQ(fired, 2);
    advance(30s);
    EXPECT_EQ(fired, 5);
}

TEST_F(QueueTimerTest, SuspendAndResumeNeverUnbalanceTheTimer) {
    auto timer = makeTimer();
    timer->suspend();
    timer->suspend();
    EXPECT_EQ(timer->state(), QueueTimer::State::suspended);
    advance(25s);
    EXPECT_EQ(fired, 0);
    timer->resume();  // the firings missed while suspended come as one
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, 1);
    timer->resume();
    timer->resume();
    EXPECT_EQ(timer->state(), QueueTimer::State::resumed);
    advance(5s);  // the schedule kept its rhythm: 30 s after start
    EXPECT_EQ(fired, 2);
    timer->suspend();
    timer->resume();
    advance(10s);
    EXPECT_EQ(fired, 3);
}

TEST_F(QueueTimerTest, ReleasingStopsItRunningOrSuspended) {
    auto running = makeTimer();
    auto suspended = makeTimer();
    suspended->suspend();
    advance(10s);
    EXPECT_EQ(fired, 1);
    running.reset();
    suspended.reset();
    advance(60s);
    EXPECT_EQ(fired, 1);
}

TEST_F(QueueTimerTest, AFiringAlreadyQueuedFindsTheTimerGoneAndDoesNothing) {
    auto timer = makeTimer();
    clock.advance(10s);  // the firing waits on the main queue
    timer.reset();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fired, 0);
}

TEST_F(QueueTimerTest, AnIntervalWithoutAPeriodNeverFiresAndAHugeOneWaits) {
    // Each was once converted unchecked: the period wrapped and the timer fired every millisecond.
    const double intervals[] = {std::nan(""),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                0.0,
                                -1.0,
                                1e300,
                                std::numeric_limits<double>::max(),
                                1e12};
    for (double interval : intervals) {
        fired = 0;
        auto timer = makeTimer(interval);
        EXPECT_EQ(timer->state(), QueueTimer::State::resumed) << interval;
        advance(2s);
        timer->suspend();
        timer->resume();
        advance(2s);
        EXPECT_EQ(fired, 0) << interval;
    }
    // A long but sane interval is kept as given.
    auto daily = makeTimer(86400);
    advance(24h);
    EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace orbelan
