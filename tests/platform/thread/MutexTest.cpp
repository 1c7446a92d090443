/*
 * Checks the mutex and its scoped lock: exclusion between threads, unlocking and relocking within
 * a scope, and waiting on a condition variable.
 */
#include "platform/thread/Mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orbelan::platform {
namespace {

struct Counter {
    Mutex mutex;
    // The annotations state the locking rule: value is touched with mutex held, and add and read
    // take it themselves, so their caller must not hold it already.
    long value GUARDED_BY(mutex) = 0;

    void add() EXCLUDES(mutex) {
        MutexLock lock(mutex);
        ++value;
    }
    long read() EXCLUDES(mutex) {
        MutexLock lock(mutex);
        return value;
    }
};

TEST(MutexTest, LockScopesMakeIncrementsFromManyThreadsExact) {
    Counter counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10'000; ++i) counter.add();
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads of 10,000 increments; an update lost to a race would leave the sum lower.
    EXPECT_EQ(counter.read(), 40'000);
}

// Whether another thread can take mutex right now.
bool freeForAnotherThread(Mutex& mutex) {
    bool took = false;
    // The probe needs a thread of its own because the caller may be the holder. It unlocks at
    // once, leaving the mutex as it was, and is joined before took is read.
    std::thread([&] {
        if (mutex.try_lock()) {
            took = true;
            mutex.unlock();
        }
    }).join();
    return took;
}

TEST(MutexTest, UnlockInsideAScopeFreesTheMutexAndTheScopeReleasesOnlyWhatItHolds) {
    Mutex mutex;
    std::condition_variable changed;
    bool flag = false;
    {
        MutexLock lock(mutex);
        EXPECT_FALSE(freeForAnotherThread(mutex));
        lock.unlock();
        EXPECT_TRUE(freeForAnotherThread(mutex));
        lock.lock();
        EXPECT_FALSE(freeForAnotherThread(mutex));
        lock.unlock();
    }  // released already: the destructor must not unlock again
    EXPECT_TRUE(freeForAnotherThread(mutex));

    std::thread setter([&] {
        MutexLock lock(mutex);
        flag = true;
        changed.notify_all();
    });
    {
        MutexLock lock(mutex);
        // The order of the two threads does not matter: if the setter ran first, the predicate
        // already holds and no notification is needed.
        lock.wait(changed, [&] { return flag; });
        EXPECT_TRUE(flag);
    }
    setter.join();
}

}  // namespace
}  // namespace orbelan::platform
