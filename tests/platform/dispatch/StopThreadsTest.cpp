// The end of the process's threads when a network thread does not end: one that the kernel holds (in a name lookup,
// say) keeps neither the worker pool nor the timer thread running, and the stop names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Shutdown.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/SelfEndingThreads.h"
#include "platform/thread/ThreadName.h"
#include "support/Gate.h"
#include "support/KitThreads.h"

namespace orbelan::platform {
namespace {

using namespace std::chrono_literals;

using testsupport::Gate;

// A counted thread named as a network thread that blocks until let go, as one the kernel holds does: it does not
// look at the end of the process. Let go, it runs then (the last work it hands on) and ends.
class LingeringThread {
public:
    explicit LingeringThread(std::function<void()> then = {}) {
        SelfEndingThreads::start(
            kNetworkThreadName, [] {},
            [this, then = std::move(then)] {
                running_.open();
                (void)released_.wait(std::chrono::minutes(1));
                if (then) then();
            });
        (void)running_.wait();
    }
    ~LingeringThread() { release(); }
    void release() { released_.open(); }

private:
    Gate running_;
    Gate released_;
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

// After a stop, the host's own use makes idle threads wait for work again: a deadline it sets fires, though it is
// not due when the timer thread starts.
void expectOrdinaryUseWaitsAgain(DispatchQueue& queue) {
    auto fired = DispatchGroup::make();
    fired->enter();
    queue.asyncAfter(20ms, [fired] { fired->leave(); });
    EXPECT_TRUE(fired->wait(10s)) << "a deadline the host set after the stop never fired";
    EXPECT_FALSE(SelfEndingThreads::ending());
}

TEST(StopThreadsTest, AWorkerHeldPastTheStopEndsOnceItsJobReturnsAndTheIdleWorkersAtOnce) {
    // Three workers at once, then idle: the pool keeps them parked.
    auto group = DispatchGroup::make();
    std::atomic<int> started{0};
    std::vector<std::shared_ptr<DispatchQueue>> queues;
    for (int i = 0; i < 3; ++i) {
        queues.push_back(DispatchQueue::make("parked"));
        group->enter();
        queues.back()->async([&, group] {
            ++started;
            while (started < 3) std::this_thread::yield();
            group->leave();
        });
    }
    ASSERT_TRUE(group->wait(10s));
    ASSERT_GE(testing::threadCountNamed(kWorkerThreadName), 3u);
    // A job that holds its worker past the end of the stop.
    Gate held;
    auto holder = DispatchQueue::make("held");
    std::atomic<bool> holding{false};
    holder->async([&] {
        holding = true;
        (void)held.wait(std::chrono::minutes(1));
    });
    while (!holding) std::this_thread::yield();

    const auto now = std::chrono::steady_clock::now();
    const auto stop = stopThreads(now + 50ms, now + 250ms);
    EXPECT_FALSE(stop.ended);
    EXPECT_NE(std::find(stop.running.begin(), stop.running.end(), kWorkerThreadName), stop.running.end());
    EXPECT_TRUE(SelfEndingThreads::ending()) << "a network thread that ends its work after the stop skips its linger";

    held.open();
    EXPECT_EQ(testsupport::kitThreadsLeft(), "") << "threads still there after the held job returned";
    expectOrdinaryUseWaitsAgain(*holder);
    EXPECT_TRUE(shutdownThreads(10s));
}

// What a thread that lingers past the stop hands on when it is let go, and the threads that work starts.
struct HandedOn {
    const char* what;
    std::function<void(DispatchQueue&)> handOn;
    friend void PrintTo(const HandedOn& handedOn, std::ostream* out) { *out << handedOn.what; }
};

class StopThreadsHandedOnTest : public ::testing::TestWithParam<HandedOn> {};

TEST_P(StopThreadsHandedOnTest, ALingeringThreadsLastWorkEndsOnceIdle) {
    auto queue = DispatchQueue::make("handed-on");
    auto atBound = DispatchQueue::make("at-bound");
    std::atomic<int> lastRan{0};
    LingeringThread network([&, handOn = GetParam().handOn] {
        handOn(*queue);
        queue->async([&] { ++lastRan; });
    });

    const auto now = std::chrono::steady_clock::now();
    // The caller's cancels at the bound hand completions on, as a session's do: that is the stop's work, not the
    // host's use.
    const auto stop = stopThreads(now + 50ms, now + 250ms, [&] { atBound->async([] {}); });
    EXPECT_FALSE(stop.ended);
    // The worker of the job at the bound is joined by the end, but on a loaded machine the kernel may list it still.
    EXPECT_NE(std::find(stop.running.begin(), stop.running.end(), kNetworkThreadName), stop.running.end());

    network.release();
    EXPECT_EQ(testsupport::kitThreadsLeft(), "") << GetParam().what;
    EXPECT_EQ(lastRan, 1) << GetParam().what;
    expectOrdinaryUseWaitsAgain(*queue);
    EXPECT_TRUE(shutdownThreads(10s));
}

const HandedOn kHandedOn[] = {
    {"AJob", [](DispatchQueue& queue) { queue.async([] {}); }},
    {"ADeadlineAnHourAway", [](DispatchQueue& queue) { queue.asyncAfter(1h, [] {}); }},
    {"ADueDeadlineThatHandsOnAJob",
     [](DispatchQueue& queue) { queue.asyncAfter(0ms, [target = &queue] { target->async([] {}); }); }},
};

INSTANTIATE_TEST_SUITE_P(Work, StopThreadsHandedOnTest, ::testing::ValuesIn(kHandedOn),
                         [](const ::testing::TestParamInfo<HandedOn>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace orbelan::platform
