#include "platform/dispatch/RunLoop.h"

#include <algorithm>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/system/Fatal.h"

namespace orbelan::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A predicate may turn true because of work on other threads that never touches the main queue, so
// waits are cut into slices and the predicate is checked again after each.
constexpr auto kPredicateSlice = std::chrono::milliseconds(2);

void requireMainThread() {
    if (!isMainThread()) fatalError("RunLoop::main() used off the main thread");
}

}  // namespace

RunLoop& RunLoop::main() {
    static RunLoop loop;
    return loop;
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, Duration maxWallTime) {
    requireMainThread();
    auto queue = DispatchQueue::main();
    const auto end = SteadyClock::now() + maxWallTime;
    for (;;) {
        if (predicate()) return true;
        const auto now = SteadyClock::now();
        if (now >= end) return predicate();
        queue->runNext(std::min(end, now + kPredicateSlice));
    }
}

bool RunLoop::runUntilIdle(Duration bound) {
    requireMainThread();
    auto queue = DispatchQueue::main();
    const auto end = SteadyClock::now() + bound;
    // Looked at once even with no time to run anything: an idle queue is idle whatever the bound.
    do {
        if (!queue->runNext(SteadyClock::time_point::min())) return true;
    } while (SteadyClock::now() < end);
    return false;
}

bool RunLoop::runOnce() {
    requireMainThread();
    return DispatchQueue::main()->runNext(SteadyClock::time_point::min());
}

void RunLoop::run() {
    requireMainThread();
    auto queue = DispatchQueue::main();
    while (!stopRequested_.exchange(false)) {
        queue->runNext(SteadyClock::now() + std::chrono::seconds(1));
    }
}

void RunLoop::stop() {
    stopRequested_ = true;
    DispatchQueue::main()->wake();
}

}  // namespace orbelan::platform
