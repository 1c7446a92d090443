#include "platform/thread/ThreadExits.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

struct Watch {
    std::atomic<int> watchers{0};
    Mutex mutex;
    std::vector<pid_t> ended GUARDED_BY(mutex);
};

// Never destroyed: threads may end while static objects are torn down.
Watch& watch() {
    static auto* instance = new Watch;
    return *instance;
}

}  // namespace

void ThreadExits::noteCallingThread() {
    auto& w = watch();
    if (w.watchers.load(std::memory_order_acquire) == 0) return;
    MutexLock lock(w.mutex);
    w.ended.push_back(::gettid());
}

void ThreadExits::beginWatch() { watch().watchers.fetch_add(1, std::memory_order_acq_rel); }

bool ThreadExits::endWatch(std::chrono::steady_clock::time_point deadline) {
    auto& w = watch();
    std::vector<pid_t> ended;
    {
        MutexLock lock(w.mutex);
        ended = std::move(w.ended);
        w.ended.clear();
        w.watchers.fetch_sub(1, std::memory_order_acq_rel);
    }
    for (const pid_t id : ended) {
        const std::string entry = "/proc/self/task/" + std::to_string(id);
        // The thread's last steps in the kernel: it is gone within a scheduler tick or so.
        while (::access(entry.c_str(), F_OK) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    return true;
}

}  // namespace orbelan::platform
