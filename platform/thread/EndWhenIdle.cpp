#include "platform/thread/EndWhenIdle.h"

#include <atomic>

namespace orbelan::platform {
namespace {

// Read by every idle thread and on every hand-off, so a plain flag: a thread that misses a change by a moment only
// waits once more or ends once early, and the next start is on demand either way.
std::atomic<bool> gEndWhenIdle{false};

// Above zero on a kit thread, and on a thread while it acts for the kit.
thread_local int tKitDepth = 0;

}  // namespace

void EndWhenIdle::begin() { gEndWhenIdle.store(true, std::memory_order_release); }

bool EndWhenIdle::active() { return gEndWhenIdle.load(std::memory_order_acquire); }

void EndWhenIdle::noteUse() {
    if (tKitDepth > 0 || !gEndWhenIdle.load(std::memory_order_relaxed)) return;
    gEndWhenIdle.store(false, std::memory_order_release);
}

void EndWhenIdle::markKitThread() { tKitDepth = 1; }

EndWhenIdle::Acting::Acting() { ++tKitDepth; }

EndWhenIdle::Acting::~Acting() { --tKitDepth; }

}  // namespace orbelan::platform
