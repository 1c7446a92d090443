#include "platform/dispatch/Shutdown.h"

#include <algorithm>

#include "platform/dispatch/WorkerPool.h"
#include "platform/thread/SelfEndingThreads.h"
#include "platform/thread/ThreadExits.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {

namespace {

// The rounds of shutdownThreads: true once a round leaves no thread of the kit.
bool endThreads(std::chrono::steady_clock::time_point end) {
    auto& pool = WorkerPool::shared();
    const auto left = [&] {
        return std::max(end - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    };
    for (;;) {
        // A network thread hands its last completions to queues, so it ends before the workers that run them.
        if (!SelfEndingThreads::waitForAll(end)) return false;
        if (!pool.shutdown(left())) return false;
        if (!Clock::stopTimerThread()) return false;
        // What one of them handed on while it ended (a deadline's work, a request, a schedule during the stop)
        // may have started another: done once a round leaves none. Checked in this order, no network thread
        // can have started after its check, for only a worker or the timer thread could start one, and
        // neither of those ends by itself.
        if (!SelfEndingThreads::anyCounted() && pool.threadCount() == 0 && !Clock::timerThreadRunning()) {
            return true;
        }
        if (left() == std::chrono::steady_clock::duration::zero()) return false;
    }
}

}  // namespace

bool shutdownThreads(std::chrono::steady_clock::duration bound) {
    if (WorkerPool::isWorkerThread()) return false;
    const auto end = std::chrono::steady_clock::now() + bound;
    ThreadExits::beginWatch();
    const bool ended = endThreads(end);
    // A joined thread stays listed by the kernel for a moment: the threads are gone once it lists none.
    return ThreadExits::endWatch(end) && ended;
}

}  // namespace orbelan::platform
