#include "platform/thread/SelfEndingThreads.h"

#include <atomic>
#include <condition_variable>
#include <map>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

struct Registry {
    Mutex mutex;
    std::condition_variable changed;
    std::map<unsigned long, std::function<void()>> threads GUARDED_BY(mutex);
    unsigned long nextID GUARDED_BY(mutex) = 0;
    int waiters GUARDED_BY(mutex) = 0;
    std::atomic<bool> ending{false};
};

// Never destroyed: counted threads may still end while static objects are torn down.
Registry& registry() {
    static auto* instance = new Registry;
    return *instance;
}

}  // namespace

SelfEndingThreads::Registration::Registration(std::function<void()> wake) {
    auto& r = registry();
    MutexLock lock(r.mutex);
    id_ = r.nextID++;
    r.threads.emplace(id_, std::move(wake));
}

SelfEndingThreads::Registration::~Registration() {
    auto& r = registry();
    {
        MutexLock lock(r.mutex);
        r.threads.erase(id_);
    }
    r.changed.notify_all();
}

bool SelfEndingThreads::ending() { return registry().ending.load(std::memory_order_acquire); }

bool SelfEndingThreads::waitForAll(std::chrono::steady_clock::time_point deadline) {
    auto& r = registry();
    MutexLock lock(r.mutex);
    if (r.threads.empty()) return true;
    ++r.waiters;
    r.ending.store(true, std::memory_order_release);
    // Woken under the lock: a thread's registration, and what its wake touches, outlive the call.
    for (const auto& [id, wake] : r.threads) {
        if (wake) wake();
    }
    const bool done = lock.waitUntil(r.changed, deadline, [&]() REQUIRES(r.mutex) { return r.threads.empty(); });
    if (--r.waiters == 0) r.ending.store(false, std::memory_order_release);
    return done;
}

}  // namespace orbelan::platform
