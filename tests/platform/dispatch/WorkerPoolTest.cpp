#include "platform/dispatch/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchTimer.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Shutdown.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/EndWhenIdle.h"
#include "platform/thread/ThreadName.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {
namespace {

constexpr auto kPoolBound = std::chrono::seconds(10);

using testing::processThreadCount;
using testing::threadCountNamed;
using testing::threadCountSettlingAt;

TEST(WorkerPoolTest, ManyQueuesShareTheBoundedPoolAndShutdownEndsItsThreads) {
    ASSERT_TRUE(shutdownThreads(kPoolBound));
    // The main thread, and a sanitizer's own thread if it has one.
    const std::size_t baseline = 1 + testing::runtimeThreadAllowance();
    EXPECT_LE(threadCountSettlingAt(baseline), baseline);
    auto& pool = WorkerPool::shared();
    EXPECT_GE(pool.size(), WorkerPool::kMinimumSize);
    EXPECT_LE(pool.size(), WorkerPool::kMaximumSize);
    EXPECT_EQ(pool.threadCount(), 0u);

    // Far more queues than workers, every one of them busy at once.
    constexpr int kQueues = 200;
    std::vector<std::shared_ptr<DispatchQueue>> queues;
    auto group = DispatchGroup::make();
    std::atomic<int> ran{0};
    for (int i = 0; i < kQueues; ++i) {
        queues.push_back(DispatchQueue::make("many"));
        for (int t = 0; t < 10; ++t) {
            group->enter();
            queues.back()->async([&, group] {
                ++ran;
                group->leave();
            });
        }
    }
    auto operations = OperationQueue::make("operations");
    for (int i = 0; i < 50; ++i) {
        group->enter();
        operations->addOperation([group] { group->leave(); });
    }
    auto timer = DispatchTimer::make(queues.front());
    group->enter();
    timer->setEventHandler([group] { group->leave(); });
    timer->schedule(std::chrono::milliseconds(1));
    timer->resume();
    ASSERT_TRUE(group->wait(kPoolBound));
    EXPECT_EQ(ran, kQueues * 10);
    EXPECT_LE(pool.threadCount(), pool.size());
    EXPECT_EQ(threadCountNamed(kWorkerThreadName), pool.threadCount());
    EXPECT_EQ(threadCountNamed(kTimerThreadName), 1u);
    // The pool's workers and the one timer thread; the 200 idle queues hold none.
    EXPECT_LE(processThreadCount(), baseline + pool.size() + 1);

    ASSERT_TRUE(shutdownThreads(kPoolBound));
    EXPECT_EQ(pool.threadCount(), 0u);
    EXPECT_LE(threadCountSettlingAt(baseline), baseline);

    // Work after a shutdown starts what it needs again.
    std::atomic<bool> again{false};
    queues[7]->sync([] {});
    queues[7]->async([&] { again = true; });
    queues[7]->asyncAfter(std::chrono::milliseconds(1), [] {});
    auto after = DispatchGroup::make();
    after->enter();
    queues[7]->async([after] { after->leave(); });
    ASSERT_TRUE(after->wait(kPoolBound));
    EXPECT_TRUE(again);
    ASSERT_TRUE(shutdownThreads(kPoolBound));
}

TEST(WorkerPoolTest, ShutdownEndsTheTimerThreadWhileARepeatingTimerWaitsAndTheNextScheduleServesIt) {
    auto queue = DispatchQueue::make("repeating");
    auto timer = DispatchTimer::make(queue);
    std::atomic<int> fired{0};
    timer->setEventHandler([&] { ++fired; });
    timer->schedule(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
    timer->resume();
    const auto end = std::chrono::steady_clock::now() + kPoolBound;
    while (fired == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    ASSERT_GT(fired, 0);

    // The timer's next deadline waits on the clock: the timer thread ends anyway, and nothing starts it again.
    ASSERT_TRUE(shutdownThreads(kPoolBound));
    const std::size_t baseline = 1 + testing::runtimeThreadAllowance();
    EXPECT_LE(threadCountSettlingAt(baseline), baseline);
    EXPECT_EQ(threadCountNamed(kTimerThreadName), 0u);

    // The next schedule starts it again, and the waiting deadline fires from then on.
    const int before = fired;
    queue->asyncAfter(std::chrono::milliseconds(1), [] {});
    while (fired == before && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    EXPECT_GT(fired, before);
    timer->cancel();
    ASSERT_TRUE(shutdownThreads(kPoolBound));
}

TEST(WorkerPoolTest, SyncOnAnIdleQueueRunsOnTheCallingThreadAsTheQueue) {
    auto queue = DispatchQueue::make("inline");
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    bool current = false;
    queue->sync([&] {
        ranOn = std::this_thread::get_id();
        current = queue->isCurrent();
    });
    EXPECT_EQ(ranOn, caller);
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue->isCurrent());
}

TEST(WorkerPoolTest, SyncAndAsyncFromManyThreadsRunOneAtATimeInEachCallersOrder) {
    auto queue = DispatchQueue::make("mixed");
    std::atomic<bool> inside{false};
    std::atomic<int> overlaps{0};
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::vector<int>> seen(kThreads);  // touched only by the queue's tasks
    auto task = [&](int thread, int round) {
        return [&, thread, round] {
            if (inside.exchange(true)) ++overlaps;
            seen[thread].push_back(round);
            inside = false;
        };
    };
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                if (r % 3 == 0) {
                    queue->sync(task(t, r));
                } else {
                    queue->async(task(t, r));
                }
            }
        });
    }
    for (auto& caller : callers) caller.join();
    queue->sync([] {});
    EXPECT_EQ(overlaps, 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kRounds));
        for (int r = 0; r < kRounds; ++r) ASSERT_EQ(seen[t][r], r) << "thread " << t;
    }
}

// Every worker runs a task that waits, with sync, for a queue whose own task was queued behind them.
// Were the workers only to wait, none would be left to run that queue.
TEST(WorkerPoolTest, WorkersWaitingInSyncNeverStarveTheQueueTheyWaitFor) {
    const std::size_t workers = WorkerPool::shared().size();
    auto target = DispatchQueue::make("target");
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t started = 0;
    bool release = false;
    std::atomic<int> targetRan{0};
    auto group = DispatchGroup::make();
    std::vector<std::shared_ptr<DispatchQueue>> blockers;
    for (std::size_t i = 0; i < workers; ++i) {
        blockers.push_back(DispatchQueue::make("blocker"));
        group->enter();
        blockers.back()->async([&, group] {
            {
                std::unique_lock lock(mutex);
                ++started;
                changed.notify_all();
                changed.wait(lock, [&] { return release; });
            }
            target->sync([&] { EXPECT_EQ(targetRan, 1) << "the earlier task runs first"; });
            group->leave();
        });
    }
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kPoolBound, [&] { return started == workers; }));
    }
    // Every worker is taken: this task waits in the pool.
    target->async([&] { ++targetRan; });
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    EXPECT_TRUE(group->wait(kPoolBound));
    EXPECT_EQ(targetRan, 1);
}

// A job that another thread submits while shutdown joins the idle workers waits for the worker started after the
// join: run by a worker being joined, a job that blocks would hold the shutdown for as long as it runs.
TEST(WorkerPoolTest, AJobSubmittedWhileShutdownJoinsTheWorkersNeverHoldsTheJoin) {
    WorkerPool pool(2);
    for (int round = 0; round < 200; ++round) {
        // Both workers parked, then a blocking job and the shutdown at the same moment.
        auto warm = DispatchGroup::make();
        for (int i = 0; i < 2; ++i) {
            warm->enter();
            pool.submit([warm] { warm->leave(); });
        }
        ASSERT_TRUE(warm->wait(kPoolBound));
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        bool ran = false;
        std::atomic<bool> go{false};
        std::thread submitter([&] {
            while (!go) {}
            pool.submit([&] {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return open; });
                ran = true;
                changed.notify_all();
            });
        });
        std::atomic<bool> returned{false};
        std::thread stopper([&] {
            while (!go) {}
            (void)pool.shutdown(std::chrono::seconds(0));
            returned = true;
        });
        go = true;
        submitter.join();
        const auto end = std::chrono::steady_clock::now() + kPoolBound;
        while (!returned && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        const bool heldUp = !returned;
        EXPECT_FALSE(heldUp) << "round " << round << ": the shutdown waited for the blocked job";
        {
            std::unique_lock<std::mutex> guard(lock);
            open = true;
            changed.notify_all();
            EXPECT_TRUE(changed.wait_for(guard, kPoolBound, [&] { return ran; })) << "round " << round;
        }
        stopper.join();
        if (heldUp) break;
    }
    EXPECT_TRUE(pool.shutdown(kPoolBound));
}

TEST(WorkerPoolTest, ShutdownFromAQueuedTaskStopsNothing) {
    auto queue = DispatchQueue::make("inside");
    bool result = true;
    auto group = DispatchGroup::make();
    group->enter();
    queue->async([&, group] {
        result = shutdownThreads(std::chrono::milliseconds(1));
        group->leave();
    });
    ASSERT_TRUE(group->wait(kPoolBound));
    EXPECT_FALSE(result);
}

// After a stop, a worker ends once idle and leaves its handle to be joined. A thread of the kit that hands on a job now
// and then (a network thread lingering past the stop) starts a worker each time: the next submit joins the one that
// ended, so that exited threads, and their stacks, never pile up unjoined.
TEST(WorkerPoolTest, ASubmitJoinsTheWorkersThatEndedByThemselves) {
    ASSERT_TRUE(shutdownThreads(kPoolBound));
    ASSERT_TRUE(EndWhenIdle::active());
    WorkerPool pool(2);
    {
        // The kit's own hand-offs, which leave the stop's mode in force.
        const EndWhenIdle::Acting acting;
        for (int round = 1; round <= 5; ++round) {
            auto ran = DispatchGroup::make();
            ran->enter();
            pool.submit([ran] { ran->leave(); });
            ASSERT_TRUE(ran->wait(kPoolBound));
            ASSERT_EQ(testing::threadCountNamedSettlingAt(kWorkerThreadName, 0), 0u)
                << "round " << round << ": an idle worker did not end by itself";
            EXPECT_LE(pool.threadCount(), 1u) << "round " << round << ": workers that ended were left unjoined";
        }
    }
    EndWhenIdle::noteUse();
    EXPECT_TRUE(pool.shutdown(kPoolBound));
    EXPECT_EQ(pool.threadCount(), 0u);
}

}  // namespace
}  // namespace orbelan::platform
