#include "platform/thread/Mutex.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orbelan::platform {
namespace {

struct Counter {
    Mutex mutex;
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
    EXPECT_EQ(counter.read(), 40'000);
}

TEST(MutexTest, UnlockInsideAScopeFreesTheMutexAndTheScopeReleasesOnlyWhatItHolds) {
    Mutex mutex;
    std::condition_variable changed;
    bool flag = false;
    {
        MutexLock lock(mutex);
        lock.unlock();
        // Another thread can take it while the scope has given it up.
        std::thread([&] {
            ASSERT_TRUE(mutex.try_lock());
            mutex.unlock();
        }).join();
        lock.lock();
        bool tookWhileHeld = true;
        std::thread([&] {
            tookWhileHeld = mutex.try_lock();
            if (tookWhileHeld) mutex.unlock();
        }).join();
        EXPECT_FALSE(tookWhileHeld);
        lock.unlock();
    }  // released already: the destructor must not unlock again
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();

    std::thread setter([&] {
        MutexLock lock(mutex);
        flag = true;
        changed.notify_all();
    });
    {
        MutexLock lock(mutex);
        lock.wait(changed, [&] { return flag; });
        EXPECT_TRUE(flag);
    }
    setter.join();
}

}  // namespace
}  // namespace orbelan::platform
