/*
 * Checks the clock that the rest of the platform reads time from. Most tests drive a manual clock,
 * whose callbacks fire on the calling thread inside advance, so they need no waiting or locking.
 * The last one uses the system clock and its timer thread, and therefore passes results through
 * promises with bounded waits.
 */
#include "platform/time/Clock.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "platform/dispatch/Shutdown.h"

namespace orbelan::platform {
namespace {

using std::chrono::seconds;

TEST(ClockTest, ManualClockMovesOnlyWhenAdvanced) {
    const auto systemClock = Clock::current();
    {
        ScopedManualClock manual;
        EXPECT_EQ(Clock::current().get(), &manual.clock());
        const auto start = Clock::now();
        const auto wallStart = Clock::wallNow();
        EXPECT_EQ(Clock::now(), start);
        manual.advance(seconds(90));
        EXPECT_EQ(Clock::now() - start, seconds(90));
        EXPECT_EQ(Clock::wallNow() - wallStart, seconds(90));

        const auto date = std::chrono::system_clock::time_point(seconds(1'700'000'000));
        // Setting the date shifts wall time only; steady time keeps its 90 seconds, so deadlines
        // are unaffected.
        manual.clock().setWallTime(date);
        EXPECT_EQ(Clock::wallNow(), date);
        EXPECT_EQ(Clock::now() - start, seconds(90));
    }
    // Leaving the scope put the earlier clock back.
    EXPECT_EQ(Clock::current(), systemClock);
}

TEST(ClockTest, AdvanceFiresDueCallbacksInDeadlineOrderAtTheirOwnTime) {
    ManualClock clock;
    const auto start = clock.steadyTime();
    std::vector<std::pair<int, Clock::Duration>> fired;
    // The id is copied because the parameter is gone by the time the callback fires; the rest
    // outlives the clock's use of it.
    auto record = [&](int id) { return [&, id] { fired.emplace_back(id, clock.steadyTime() - start); }; };
    clock.schedule(start + seconds(3), record(3));
    clock.schedule(start + seconds(1), record(1));
    const auto cancelled = clock.schedule(start + seconds(2), record(2));
    clock.schedule(start + seconds(10), record(10));
    clock.cancel(cancelled);

    // Passes the deadlines at 1 and 3 seconds. Each callback reads its own deadline as the current
    // time, not 5, and the one at 10 stays pending.
    clock.advance(seconds(5));
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(1, Clock::Duration(seconds(1))));
    EXPECT_EQ(fired[1], std::make_pair(3, Clock::Duration(seconds(3))));
    EXPECT_EQ(clock.steadyTime() - start, seconds(5));
    EXPECT_EQ(clock.pendingCount(), 1u);
}

TEST(ClockTest, CallbackScheduledWhileFiringIsServedInTheSameAdvance) {
    ManualClock clock;
    const auto start = clock.steadyTime();
    int fired = 0;
    // A named std::function lets the callback schedule itself again.
    std::function<void()> again = [&] {
        ++fired;
        clock.schedule(clock.steadyTime() + seconds(1), again);
    };
    clock.schedule(start + seconds(1), again);
    // Fires at 1, 2 and 3 seconds: a deadline equal to the target is due, and the one then set for
    // 4 is left over.
    clock.advance(seconds(3));
    EXPECT_EQ(fired, 3);
}

// A stop asked for by one of the timer thread's own callbacks would wait for that very thread: it stops nothing, and
// the thread goes on serving the deadlines.
TEST(ClockTest, AStopFromInsideATimerCallbackStopsNothing) {
    auto clock = Clock::system();
    // Shared with the callbacks, which a failed run may leave waiting on the clock.
    auto stopped = std::make_shared<std::promise<bool>>();
    auto servedAfter = std::make_shared<std::promise<void>>();
    clock->schedule(clock->steadyTime(), [stopped] { stopped->set_value(Clock::stopTimerThread()); });
    // Due later than the stop request, so it is served only if the thread survived that request.
    clock->schedule(clock->steadyTime() + std::chrono::milliseconds(50), [servedAfter] { servedAfter->set_value(); });
    auto result = stopped->get_future();
    // Checked before get(), which would otherwise block without limit.
    ASSERT_EQ(result.wait_for(seconds(10)), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_EQ(servedAfter->get_future().wait_for(seconds(10)), std::future_status::ready)
        << "the timer thread stopped serving";
    EXPECT_TRUE(shutdownThreads(seconds(10)));
}

}  // namespace
}  // namespace orbelan::platform
