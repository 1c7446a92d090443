/*
 * Checks the ordering, threading and lifetime rules of dispatch queues. Worker queues run their
 * tasks one at a time; the main queue runs its tasks on the main thread, and async work there
 * waits until the test pumps the run loop. Many tests call sync with an empty task as a barrier:
 * once it returns, everything submitted earlier to that serial queue has finished and its results
 * can be read.
 */
#include "platform/dispatch/DispatchQueue.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {
namespace {

constexpr auto kQueueBound = std::chrono::seconds(10);

TEST(DispatchQueueTest, SerialQueueKeepsEachProducersOrder) {
    auto queue = DispatchQueue::make("fifo");
    constexpr int kProducers = 4;
    constexpr int kTasksEach = 5000;
    // Touched only by tasks of the serial queue, so it needs no lock of its own.
    std::vector<std::pair<int, int>> seen;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasksEach; ++i) queue->async([&seen, p, i] { seen.emplace_back(p, i); });
        });
    }
    for (auto& t : producers) t.join();
    queue->sync([] {});

    ASSERT_EQ(seen.size(), static_cast<size_t>(kProducers * kTasksEach));
    std::vector<int> next(kProducers, 0);
    // Producers may interleave, but each one's numbers must count up without gaps: (0,0), (2,0),
    // (0,1) passes, while (0,1) ahead of (0,0) fails.
    for (auto [p, i] : seen) {
        ASSERT_EQ(i, next[p]) << "producer " << p;
        ++next[p];
    }
}

TEST(DispatchQueueTest, AsyncNeverRunsInsideTheCall) {
    auto queue = DispatchQueue::make("nested");
    std::atomic<bool> outerDone{false};
    std::atomic<bool> innerSawOuterDone{false};
    queue->sync([&] {
        // Submitted from a task of the same queue. Run inline, it would read outerDone as false,
        // because the flag is set only after async returns.
        queue->async([&] { innerSawOuterDone = outerDone.load(); });
        outerDone = true;
    });
    queue->sync([] {});
    EXPECT_TRUE(innerSawOuterDone);

    bool mainRan = false;
    DispatchQueue::main()->async([&] { mainRan = true; });
    // The main thread itself submitted the task, and it still has to wait for the run loop.
    EXPECT_FALSE(mainRan);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return mainRan; }, kQueueBound));
}

TEST(DispatchQueueTest, SyncRunsOnTheQueueAndInlineOnItsOwnThread) {
    auto queue = DispatchQueue::make("sync");
    EXPECT_EQ(queue->label(), "sync");
    EXPECT_FALSE(queue->isCurrent());
    bool onQueue = false;
    bool nestedRan = false;
    queue->sync([&] {
        onQueue = queue->isCurrent();
        // Waiting on itself would deadlock; the nested call runs inline instead.
        queue->sync([&] { nestedRan = true; });
    });
    EXPECT_TRUE(onQueue);
    EXPECT_TRUE(nestedRan);
}

// Whether the kernel has the thread of tid asleep, as one blocked waiting is.
bool asleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The line reads "tid (name) S ...", and the name may itself hold spaces or parentheses, so
    // the last ')' marks its end. The state letter is two characters on. If the file could not be
    // read, the text is empty and the answer is false.
    const auto name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'S';
}

// Callers of sync that find the queue run by another caller's sync wait for it, then run their tasks themselves: no
// worker starts for a task whose caller waits anyway (while a shutdown stops the workers, one would be started again).
TEST(DispatchQueueTest, SyncCallersBehindAnotherCallersSyncRunTheirTasksThemselves) {
    auto queue = DispatchQueue::make("in-place");
    constexpr int kWaiting = 3;
    std::vector<std::thread> callers;
    // Sized up front, so each thread writes its own element and nothing is reallocated under the
    // others.
    std::vector<std::thread::id> callerIds(kWaiting);
    std::vector<std::thread::id> ranOn(kWaiting);
    // Zero means the caller has not published its thread id yet.
    std::vector<std::atomic<pid_t>> tids(kWaiting);
    // The test thread occupies the queue until all the callers are seen waiting.
    queue->sync([&] {
        for (int i = 0; i < kWaiting; ++i) {
            callers.emplace_back([&, i] {
                callerIds[i] = std::this_thread::get_id();
                // The kernel's id, since /proc does not know std::thread::id.
                tids[i] = static_cast<pid_t>(::syscall(SYS_gettid));
                queue->sync([&, i] { ranOn[i] = std::this_thread::get_id(); });
            });
        }
        // Every caller is inside its sync, waiting for this one.
        const auto end = std::chrono::steady_clock::now() + kQueueBound;
        for (int i = 0; i < kWaiting; ++i) {
            while ((tids[i] == 0 || !asleep(tids[i])) && std::chrono::steady_clock::now() < end) {
                std::this_thread::yield();
            }
            // A failure returns from this lambda only, so the queue is released and the threads
            // are still joined below.
            ASSERT_TRUE(asleep(tids[i])) << "caller " << i << " never waited";
        }
    });
    // Joining first makes the ids written by the callers readable here.
    for (auto& caller : callers) caller.join();
    for (int i = 0; i < kWaiting; ++i) EXPECT_EQ(ranOn[i], callerIds[i]) << "caller " << i << "'s task ran elsewhere";
}

TEST(DispatchQueueTest, MainQueueRunsOnTheMainThread) {
    ASSERT_TRUE(isMainThread());
    EXPECT_TRUE(DispatchQueue::main()->isCurrent());
    EXPECT_EQ(DispatchQueue::main()->label(), "main");

    auto worker = DispatchQueue::make("worker");
    std::atomic<bool> workerIsMain{true};
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> done{false};
    worker->async([&] {
        workerIsMain = isMainThread();
        // Only queued at this point; it runs once the test thread enters runUntil below.
        DispatchQueue::main()->async([&] {
            ranOnMain = isMainThread() && DispatchQueue::main()->isCurrent();
            done = true;
        });
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, kQueueBound));
    EXPECT_FALSE(workerIsMain);
    EXPECT_TRUE(ranOnMain);
}

TEST(DispatchQueueTest, SyncOntoMainFromAWorkerWaitsForTheRunLoop) {
    auto worker = DispatchQueue::make("worker");
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    worker->async([&] {
        // Blocks the worker until the main thread, busy in runUntil, has run the task. Without the
        // pumping, returned would never be set.
        DispatchQueue::main()->sync([&] { ranOnMain = isMainThread(); });
        returned = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return returned.load(); }, kQueueBound));
    EXPECT_TRUE(ranOnMain);
}

TEST(DispatchQueueTest, ReleasedQueueStillRunsWhatWasSubmitted) {
    std::atomic<int> ran{0};
    auto group = DispatchGroup::make();
    {
        auto queue = DispatchQueue::make("short-lived");
        for (int i = 0; i < 100; ++i) {
            group->enter();
            queue->async([&, group] {
                // Counted before leaving, so a successful wait implies all 100 increments are
                // visible.
                ++ran;
                group->leave();
            });
        }
    }
    EXPECT_TRUE(group->wait(kQueueBound));
    EXPECT_EQ(ran, 100);
}

TEST(DispatchQueueTest, AsyncAfterWaitsForTheManualClock) {
    // Installed before asyncAfter, so that the deadline is set on this clock.
    ScopedManualClock clock;
    auto queue = DispatchQueue::make("later");
    std::atomic<int> ran{0};
    queue->asyncAfter(std::chrono::seconds(5), [&] { ++ran; });

    // One millisecond short of the deadline. The sync that follows would flush out a task
    // submitted too early, so zero really means not submitted.
    clock.advance(std::chrono::milliseconds(4999));
    queue->sync([] {});
    EXPECT_EQ(ran, 0);

    // Reaches 5000 ms exactly, which is enough. The advance only submits the task, so the sync
    // waits for it to run.
    clock.advance(std::chrono::milliseconds(1));
    queue->sync([] {});
    EXPECT_EQ(ran, 1);
}

TEST(DispatchQueueTest, AsyncAfterOnTheSystemClockRuns) {
    auto queue = DispatchQueue::make("later");
    auto group = DispatchGroup::make();
    group->enter();
    queue->asyncAfter(std::chrono::milliseconds(1), [group] { group->leave(); });
    // Only proves that the task runs under real time; how late it may be is left open, as a loaded
    // machine can delay it.
    EXPECT_TRUE(group->wait(kQueueBound));
}

}  // namespace
}  // namespace orbelan::platform
