#include "platform/thread/SelfEndingThreads.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread/EndWhenIdle.h"
#include "platform/thread/Mutex.h"
#include "platform/thread/ThreadExits.h"
#include "platform/thread/ThreadName.h"

namespace orbelan::platform {
namespace {

struct Registry {
    Mutex mutex;
    std::condition_variable changed;
    // The threads whose body has not returned yet, with their wake-up; empty once it has returned.
    std::map<unsigned long, std::function<void()>> running GUARDED_BY(mutex);
    // Every counted thread's handle, until it is taken for joining.
    std::map<unsigned long, std::thread> handles GUARDED_BY(mutex);
    // The threads that have ended their work and wait to be joined.
    std::vector<unsigned long> ended GUARDED_BY(mutex);
    unsigned long nextID GUARDED_BY(mutex) = 0;
    int waiters GUARDED_BY(mutex) = 0;
    std::atomic<bool> ending{false};

    // The handles of the ended threads, for the caller to join outside the lock.
    std::vector<std::thread> takeEnded() REQUIRES(mutex) {
        std::vector<std::thread> taken;
        for (const auto id : ended) {
            auto handle = handles.extract(id);
            if (handle) taken.push_back(std::move(handle.mapped()));
        }
        ended.clear();
        return taken;
    }
};

// Never destroyed: counted threads may still end while static objects are torn down.
Registry& registry() {
    static auto* instance = new Registry;
    return *instance;
}

void join(std::vector<std::thread>& threads) {
    for (auto& thread : threads) {
        // A thread never waits for itself; the last of a thread's work cannot have it in the ended list.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

}  // namespace

void SelfEndingThreads::start(std::string_view name, std::function<void()> wake, std::function<void()> body) {
    EndWhenIdle::noteUse();
    auto& r = registry();
    std::vector<std::thread> ended;
    {
        MutexLock lock(r.mutex);
        ended = r.takeEnded();
        const auto id = r.nextID++;
        r.running.emplace(id, std::move(wake));
        // Made under the lock: the thread reports its end only once its handle is recorded.
        auto& handle = r.handles
                           .emplace(id, std::thread([id, body = std::move(body)]() mutable {
                                        EndWhenIdle::markKitThread();
                                        body();
                                        auto& own = registry();
                                        {
                                            // Its wake-up may touch what body's captures own: it goes first.
                                            MutexLock lock(own.mutex);
                                            own.running.erase(id);
                                        }
                                        body = nullptr;
                                        {
                                            MutexLock lock(own.mutex);
                                            own.ended.push_back(id);
                                        }
                                        own.changed.notify_all();
                                        ThreadExits::noteCallingThread();
                                    }))
                           .first->second;
        // Named before anyone can count it: a listing of the kit's threads finds it by its name.
        setThreadName(handle, name);
    }
    // Threads that ended since the last start are joined here, so that their stacks do not pile up.
    join(ended);
}

bool SelfEndingThreads::ending() { return registry().ending.load(std::memory_order_acquire) || EndWhenIdle::active(); }

bool SelfEndingThreads::waitForAll(std::chrono::steady_clock::time_point deadline) {
    auto& r = registry();
    std::vector<std::thread> ended;
    bool done = false;
    {
        MutexLock lock(r.mutex);
        ++r.waiters;
        r.ending.store(true, std::memory_order_release);
        // Woken under the lock: a thread's wake-up, and what it touches, outlive the call.
        for (const auto& [id, wake] : r.running) {
            if (wake) wake();
        }
        done =
            lock.waitUntil(r.changed, deadline, [&]() REQUIRES(r.mutex) { return r.handles.size() == r.ended.size(); });
        if (--r.waiters == 0) r.ending.store(false, std::memory_order_release);
        ended = r.takeEnded();
    }
    join(ended);
    return done;
}

bool SelfEndingThreads::anyCounted() {
    auto& r = registry();
    MutexLock lock(r.mutex);
    return !r.handles.empty();
}

}  // namespace orbelan::platform
