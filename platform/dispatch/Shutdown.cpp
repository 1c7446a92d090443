#include "platform/dispatch/Shutdown.h"

#include <algorithm>

#include "platform/dispatch/WorkerPool.h"
#include "platform/thread/SelfEndingThreads.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {

bool shutdownThreads(std::chrono::steady_clock::duration bound) {
    auto& pool = WorkerPool::shared();
    if (WorkerPool::isWorkerThread()) return false;
    const auto end = std::chrono::steady_clock::now() + bound;
    const auto left = [&] {
        return std::max(end - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    };
    // A network thread hands its last completions to queues, so it ends before the workers that run them.
    if (!SelfEndingThreads::waitForAll(end)) return false;
    if (!pool.shutdown(left())) return false;
    // A deadline may have handed work to a queue meanwhile; with the timer stopped, one more round
    // ends the workers that work started.
    if (!Clock::stopTimerThread()) return false;
    if (!pool.shutdown(left())) return false;
    // That work may have sent a request of its own: its thread, and the workers its answer woke, end too.
    if (!SelfEndingThreads::waitForAll(end)) return false;
    return pool.shutdown(left());
}

}  // namespace orbelan::platform
