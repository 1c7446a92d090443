/*
 * Checks when a background task's expiry handler runs, using a manual clock for time and pumping
 * the main run loop by hand. A task that is begun and not ended falls due once the grant has
 * passed on the clock, and its handler then waits for the main run loop. The task list is shared
 * by the process, so the first case compares counts with the one it took at its start, and both
 * cases end the tasks they begin.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/system/BackgroundTasks.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundTasks, ATaskExpiresOnTheMainQueueOnlyWhenNotEndedInTime) {
    ScopedManualClock clock;
    auto& tasks = BackgroundTasks::shared();
    const auto before = tasks.runningCount();
    std::vector<int> expired;
    const auto ended = tasks.begin([&] { expired.push_back(1); });
    // Declared before begin is called because the handler captures it by reference; by the time
    // the handler runs, it holds the identifier to end.
    BackgroundTasks::Identifier second = BackgroundTasks::invalid;
    second = tasks.begin([&] {
        expired.push_back(2);
        tasks.end(second);
    });
    EXPECT_NE(ended, second);
    EXPECT_EQ(tasks.runningCount(), before + 2);
    tasks.end(ended);
    tasks.end(ended);  // ending twice does nothing
    tasks.end(BackgroundTasks::invalid);
    clock.advance(BackgroundTasks::grant - 1s);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(expired.empty());
    clock.advance(1s);
    EXPECT_TRUE(expired.empty());  // handed to the main queue, not run on the clock's thread
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !expired.empty(); }, 10s));
    EXPECT_EQ(expired, std::vector<int>{2});
    // Back from before + 2: one end above and one inside the handler count, while the repeated end
    // and the invalid identifier take nothing off.
    EXPECT_EQ(tasks.runningCount(), before);
}

TEST(BackgroundTasks, ExpireAllRunsEveryHandlerNow) {
    ScopedManualClock clock;
    auto& tasks = BackgroundTasks::shared();
    int calls = 0;
    BackgroundTasks::Identifier first = tasks.begin([&] { ++calls; });
    BackgroundTasks::Identifier second = tasks.begin([&] { ++calls; });
    tasks.expireAll();
    EXPECT_EQ(calls, 2);
    tasks.end(first);
    tasks.end(second);
    clock.advance(BackgroundTasks::grant);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 2);  // ended tasks do not expire again
}

}  // namespace
}  // namespace orbelan::platform
