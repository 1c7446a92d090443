// The end of the process's threads when a network thread does not end: one that the kernel holds (in a name lookup,
// say) keeps neither the worker pool nor the timer thread running, and the stop names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchTimer.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Shutdown.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/net/URLContentLoader.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/EndWhenIdle.h"
#include "platform/thread/SelfEndingThreads.h"
#include "platform/thread/ThreadName.h"
#include "platform/time/Clock.h"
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

// A job that holds the worker pool, and with it a stop of the threads, until let go (by the latest when it goes).
class HeldPool {
public:
    HeldPool() {
        DispatchQueue::make("holder")->async([holding = holding_, held = held_] {
            holding->open();
            (void)held->wait(std::chrono::minutes(1));
        });
        (void)holding_->wait();
    }
    ~HeldPool() { letGo(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;
    void letGo() const { held_->open(); }

private:
    const std::shared_ptr<Gate> holding_ = std::make_shared<Gate>();
    const std::shared_ptr<Gate> held_ = std::make_shared<Gate>();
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

// The host's first use of the platform after a stop, of one kind; a server stands by for the kinds that load a URL.
struct FirstUse {
    const char* what;
    std::function<void(const testing::TestHTTPServer& server)> use;
    friend void PrintTo(const FirstUse& use, std::ostream* out) { *out << use.what; }
};

class DeadlinesAcrossAStopTest : public ::testing::TestWithParam<FirstUse> {};

// Deadlines set before a stop wait through it without a thread while the host does nothing, and whatever the host
// does first after it serves them again: one overdue by then fires at once, one not due yet at its time, never
// earlier, and a repeating timer goes on firing.
TEST_P(DeadlinesAcrossAStopTest, TheHostsFirstUseServesEveryDeadlineThatWaited) {
    using SteadyClock = std::chrono::steady_clock;
    testing::TestHTTPServer server;
    ASSERT_TRUE(server.start());
    server.route("GET", "/use", testing::ScriptedResponse::text("used"));
    server.route("GET", "/kept", testing::ScriptedResponse::text("kept").after(500ms));
    constexpr auto kOverdue = 400ms;  // due while the host does nothing
    constexpr auto kLater = 1200ms;   // due after the host's use
    constexpr auto kEvery = 100ms;
    auto queue = DispatchQueue::make("across-a-stop");
    auto fired = DispatchGroup::make();
    // Shared with the callbacks, which a failed run leaves waiting on the clock.
    struct Seen {
        std::atomic<SteadyClock::time_point> overdueAt{};
        std::atomic<SteadyClock::time_point> laterAt{};
        std::atomic<int> repeats{0};
    };
    auto seen = std::make_shared<Seen>();
    const auto setAt = SteadyClock::now();
    for (auto [delay, at] : {std::pair{kOverdue, &Seen::overdueAt}, std::pair{kLater, &Seen::laterAt}}) {
        fired->enter();
        queue->asyncAfter(delay, [fired, seen, at = at] {
            ((*seen).*at) = SteadyClock::now();
            fired->leave();
        });
    }
    auto repeating = DispatchTimer::make(queue);
    repeating->setEventHandler([seen] { ++seen->repeats; });
    repeating->schedule(kEvery, kEvery);
    repeating->resume();

    ASSERT_TRUE(shutdownThreads(10s));
    // A loaded machine may make the stop itself outlast the first deadline, which then fired before it ended.
    const auto stoppedAt = SteadyClock::now();
    // Until the host uses the platform the stop holds: past the first deadline, nothing fired and no thread started.
    std::this_thread::sleep_until(std::max(stoppedAt, setAt + kOverdue) + 200ms);
    const int repeatsAtUse = seen->repeats;
    EXPECT_LT(seen->overdueAt.load(), stoppedAt)
        << "a deadline fired after the stop, before the host used the platform";
    EXPECT_EQ(testsupport::kitThreadsLeft(), "") << "a thread started before the host used the platform";

    GetParam().use(server);
    const bool served = fired->wait(10s);
    EXPECT_TRUE(served) << "a deadline that waited across the stop never fired after " << GetParam().what;
    if (served) {
        EXPECT_GE(seen->overdueAt.load() - setAt, kOverdue);
        EXPECT_GE(seen->laterAt.load() - setAt, kLater) << "fired before its time";
        const auto end = SteadyClock::now() + 10s;
        while (seen->repeats < repeatsAtUse + 2 && SteadyClock::now() < end) std::this_thread::sleep_for(1ms);
        EXPECT_GE(seen->repeats, repeatsAtUse + 2) << "the repeating timer stopped firing";
    }

    repeating->cancel();
    RunLoop::main().runUntilIdle(10s);
    EXPECT_TRUE(shutdownThreads(10s));
}

const FirstUse kFirstUses[] = {
    {"ASerialQueuesTask", [](const auto&) { DispatchQueue::make("use")->async([] {}); }},
    {"ASyncOnAnIdleQueue", [](const auto&) { DispatchQueue::make("use")->sync([] {}); }},
    {"AMainQueuePost", [](const auto&) { DispatchQueue::main()->async([] {}); }},
    {"AWorkerPoolJob", [](const auto&) { WorkerPool::shared().submit([] {}); }},
    {"AnOperation", [](const auto&) { OperationQueue::make("use")->addOperation([] {}); }},
    {"AURLSessionTask",
     [](const testing::TestHTTPServer& server) {
         auto loaded = URLContentLoader::load(*URL::parse(server.url("/use")), URLContentLoader::Options{});
         EXPECT_TRUE(loaded) << loaded.error().description;
     }},
    // The kit's own request keeps the network thread running, so the host's request starts no thread: handing a
    // command to one that runs is use all the same.
    {"ARequestBesideOneTheKitKeepsRunning",
     [](const testing::TestHTTPServer& server) {
         std::thread kit([&server] {
             const EndWhenIdle::Acting acting;
             EXPECT_TRUE(URLContentLoader::load(*URL::parse(server.url("/kept")), URLContentLoader::Options{}));
         });
         const auto end = std::chrono::steady_clock::now() + 10s;
         while (server.requestCount() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
         auto loaded = URLContentLoader::load(*URL::parse(server.url("/use")), URLContentLoader::Options{});
         EXPECT_TRUE(loaded) << loaded.error().description;
         kit.join();
     }},
};

INSTANTIATE_TEST_SUITE_P(Uses, DeadlinesAcrossAStopTest, ::testing::ValuesIn(kFirstUses),
                         [](const ::testing::TestParamInfo<FirstUse>& info) { return std::string(info.param.what); });

// A use that comes while the stop runs, before it has ended the timer thread, has no later stop to end: the stop serves
// the deadlines that wait once it has joined the thread, rather than leave them for a use that already came.
TEST(StopThreadsTest, TheHostsUseDuringTheStopServesTheDeadlinesThatWaitAfterIt) {
    auto queue = DispatchQueue::make("use-during-stop");
    auto fired = DispatchGroup::make();
    fired->enter();
    queue->asyncAfter(300ms, [fired] { fired->leave(); });
    // The pool, and with it the stop, is held until the host has used the platform.
    const HeldPool pool;
    std::thread host([&] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!EndWhenIdle::active() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        DispatchQueue::make("use")->sync([] {});
        pool.letGo();
    });

    const auto now = std::chrono::steady_clock::now();
    stopThreads(now + 500ms, now + 500ms);
    host.join();
    EXPECT_TRUE(fired->wait(10s)) << "a deadline waiting after the stop never fired, though the host used the platform";
    EXPECT_TRUE(shutdownThreads(10s));
}

// The host's use of the platform of one kind, made over and over from its own thread while a shutdown runs; what it
// hands on enters handedOn and leaves it once served.
struct UseDuringShutdown {
    const char* what;
    std::function<void(DispatchQueue& queue, const std::shared_ptr<DispatchGroup>& handedOn)> use;
    friend void PrintTo(const UseDuringShutdown& use, std::ostream* out) { *out << use.what; }
};

class UseDuringShutdownTest : public ::testing::TestWithParam<UseDuringShutdown> {};

// A host thread that uses the platform all through the stop of a shutdown takes none of the stopped threads back: the
// stop ends every one within its grace, and no thread runs until the shutdown has returned. The host's first use
// after that serves what it handed on meanwhile.
TEST_P(UseDuringShutdownTest, TheStopEndsEveryThreadAndTheFirstUseAfterTheShutdownServesWhatWaited) {
    auto queue = DispatchQueue::make("host-use");
    // A deadline waits on the clock, so that the timer thread runs and a use that took back the stop would start it.
    queue->asyncAfter(1h, [] {});
    ASSERT_GT(testing::threadCountNamed(kTimerThreadName), 0u);
    // The pool, and with it the stop, is held until the host has used the platform during the stop.
    const HeldPool pool;
    auto handedOn = DispatchGroup::make();
    std::atomic<bool> stopped{false};
    std::optional<EndWhenIdle::ShuttingDown> shuttingDown(std::in_place);
    std::thread host([&] {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!EndWhenIdle::active() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        for (int uses = 1; !stopped; ++uses) {
            GetParam().use(*queue, handedOn);
            if (uses == 3) pool.letGo();
            std::this_thread::sleep_for(100us);
        }
    });

    const auto now = std::chrono::steady_clock::now();
    const auto stop = stopThreads(now + 1s, now + 2s);
    stopped = true;
    host.join();
    pool.letGo();
    EXPECT_TRUE(stop.ended) << GetParam().what;
    EXPECT_EQ(testsupport::kitThreads(), "") << "a thread the host's use started while the shutdown ran";
    // Once more after the stop, the shutdown still running: the timer thread stays stopped, not even started to end
    // by itself at once.
    GetParam().use(*queue, handedOn);
    EXPECT_FALSE(Clock::timerThreadRunning()) << "the host's use started the timer thread while the shutdown ran";
    shuttingDown.reset();
    DispatchQueue::make("first-use")->sync([] {});
    EXPECT_TRUE(handedOn->wait(10s)) << "what the host handed on during the shutdown was never served";
    EXPECT_TRUE(shutdownThreads(10s));
}

const UseDuringShutdown kUsesDuringShutdown[] = {
    {"ASyncOnAnIdleQueue", [](DispatchQueue& queue, const auto&) { queue.sync([] {}); }},
    {"ADeadline",
     [](DispatchQueue& queue, const auto& handedOn) {
         handedOn->enter();
         queue.asyncAfter(1ms, [handedOn] { handedOn->leave(); });
     }},
};

INSTANTIATE_TEST_SUITE_P(Uses, UseDuringShutdownTest, ::testing::ValuesIn(kUsesDuringShutdown),
                         [](const ::testing::TestParamInfo<UseDuringShutdown>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
}  // namespace orbelan::platform
