#include "platform/thread/EndWhenIdle.h"

#include <atomic>
#include <utility>
#include <vector>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {
namespace {

// Read by every idle thread and on every hand-off, so a plain flag: a thread that misses a change by a moment only
// waits once more or ends once early, and the next start is on demand either way.
std::atomic<bool> gEndWhenIdle{false};

// Above zero on a kit thread, and on a thread while it acts for the kit.
thread_local int tKitDepth = 0;

// The shutdowns running now (one, as the kit runs them one at a time; a count, so that scopes may nest).
std::atomic<int> gShuttingDown{0};

struct ResumeHooks {
    Mutex mutex;
    std::vector<std::function<void()>> hooks GUARDED_BY(mutex);
};

// Never destroyed: a use during static destruction may still run them.
ResumeHooks& resumeHooks() {
    static auto* instance = new ResumeHooks;
    return *instance;
}

}  // namespace

void EndWhenIdle::begin() { gEndWhenIdle.store(true, std::memory_order_release); }

bool EndWhenIdle::active() { return gEndWhenIdle.load(std::memory_order_acquire); }

void EndWhenIdle::noteUse() {
    // A use while a shutdown runs would start again the threads it is stopping, round after round.
    if (tKitDepth > 0 || !gEndWhenIdle.load(std::memory_order_relaxed) || shuttingDown()) return;
    // One caller ends the mode and resumes what waited; the others find it ended.
    if (!gEndWhenIdle.exchange(false, std::memory_order_acq_rel)) return;
    std::vector<std::function<void()>> hooks;
    {
        auto& resume = resumeHooks();
        MutexLock lock(resume.mutex);
        hooks = resume.hooks;
    }
    for (const auto& hook : hooks) hook();
}

void EndWhenIdle::onUsedAgain(std::function<void()> resume) {
    auto& hooks = resumeHooks();
    MutexLock lock(hooks.mutex);
    hooks.hooks.push_back(std::move(resume));
}

void EndWhenIdle::markKitThread() { tKitDepth = 1; }

bool EndWhenIdle::shuttingDown() { return gShuttingDown.load(std::memory_order_acquire) > 0; }

bool EndWhenIdle::hostUseDuringShutdown() { return tKitDepth == 0 && shuttingDown(); }

EndWhenIdle::ShuttingDown::ShuttingDown() { gShuttingDown.fetch_add(1, std::memory_order_acq_rel); }

EndWhenIdle::ShuttingDown::~ShuttingDown() { gShuttingDown.fetch_sub(1, std::memory_order_acq_rel); }

EndWhenIdle::Acting::Acting() { ++tKitDepth; }

EndWhenIdle::Acting::~Acting() { --tKitDepth; }

}  // namespace orbelan::platform
