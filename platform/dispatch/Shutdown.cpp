#include "platform/dispatch/Shutdown.h"

#include <algorithm>

#include "platform/dispatch/WorkerPool.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {

bool shutdownThreads(std::chrono::steady_clock::duration bound) {
    auto& pool = WorkerPool::shared();
    if (WorkerPool::isWorkerThread()) return false;
    const auto end = std::chrono::steady_clock::now() + bound;
    if (!pool.shutdown(bound)) return false;
    // A deadline may have handed work to a queue meanwhile; with the timer stopped, one more round
    // ends the workers that work started.
    if (!Clock::stopTimerThread()) return false;
    return pool.shutdown(std::max(end - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
}

}  // namespace orbelan::platform
