// A kit thread carries its name from the moment its start returns, so that a listing of the process's threads by
// name (the stop's list of what still runs, a test's count) never misses one that has not run yet.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/dispatch/Shutdown.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/SelfEndingThreads.h"

namespace orbelan::platform {
namespace {

TEST(ThreadNameTest, ASelfEndingThreadIsNamedBeforeItsStartReturnsThoughItHasNotRun) {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    // The body cannot run past its first statement until the count is taken.
    SelfEndingThreads::start(
        "orbelan-named", [] {},
        [&] {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return released; });
        });
    EXPECT_EQ(testing::threadCountNamed("orbelan-named"), 1u);
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(shutdownThreads(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace orbelan::platform
