/*
 * Feeds operations from a first-in, first-out list to the shared worker pool without exceeding a
 * limit. Adding an operation, raising the limit and finishing an operation each lead to
 * startOperations(), which submits as many as fit. Each pool job holds the shared state, runs its
 * operation without the mutex, then takes it to update the count and start successors. Waiters
 * need both an empty list and a zero running count.
 */
#include "platform/dispatch/OperationQueue.h"

#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

#include "platform/dispatch/WorkerPool.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {

struct OperationQueue::State {
    explicit State(std::string name) : name(std::move(name)) {}

    int limit() const REQUIRES(mutex) {
        if (maxConcurrent > 0) return maxConcurrent;
        const unsigned cores = std::thread::hardware_concurrency();
        // hardware_concurrency() may return 0 when the number is unknown; a limit of 0 would let
        // nothing start.
        return cores > 0 ? static_cast<int>(cores) : 1;
    }

    const std::string name;
    Mutex mutex;
    std::condition_variable finished;                                // an operation ended
    std::deque<std::function<void()>> operations GUARDED_BY(mutex);  // added, not yet handed to the pool
    int maxConcurrent GUARDED_BY(mutex) = kDefaultMaxConcurrentOperationCount;
    int running GUARDED_BY(mutex) = 0;  // handed to the pool and not yet finished
};

namespace {

// Hands waiting operations to the worker pool, in the order they were added, while the limit allows.
void startOperations(const std::shared_ptr<OperationQueue::State>& state) REQUIRES(state->mutex) {
    // With a limit of 2 and three operations added, two are submitted and the third stays listed;
    // when one ends, running drops to 1 and the third goes out.
    while (!state->operations.empty() && state->running < state->limit()) {
        auto operation = std::move(state->operations.front());
        state->operations.pop_front();
        ++state->running;
        // The job holds the state, so a released queue still runs what was added to it.
        WorkerPool::shared().submit([state, operation = std::move(operation)]() mutable {
            operation();
            // Captures are released before the count drops and without the mutex, so they are gone
            // when a waiter returns and their destructors may use this queue.
            operation = nullptr;
            MutexLock lock(state->mutex);
            --state->running;
            startOperations(state);
            state->finished.notify_all();
        });
    }
}

}  // namespace

OperationQueue::OperationQueue(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<OperationQueue> OperationQueue::make(std::string name) {
    return std::shared_ptr<OperationQueue>(new OperationQueue(std::make_shared<State>(std::move(name))));
}

OperationQueue::~OperationQueue() = default;

const std::string& OperationQueue::name() const { return state_->name; }

void OperationQueue::addOperation(std::function<void()> operation) {
    MutexLock lock(state_->mutex);
    state_->operations.push_back(std::move(operation));
    startOperations(state_);
}

int OperationQueue::maxConcurrentOperationCount() const {
    MutexLock lock(state_->mutex);
    return state_->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    MutexLock lock(state_->mutex);
    state_->maxConcurrent = count > 0 ? count : kDefaultMaxConcurrentOperationCount;
    // Operations held back by the old limit start now instead of at the next finish. After
    // lowering it to 2 with 4 running, nothing starts until running falls to 1.
    startOperations(state_);
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    MutexLock lock(state_->mutex);
    // Must not be called from one of this queue's own operations: that operation still counts as
    // running, so the wait would never end.
    lock.wait(state_->finished,
              [&]() REQUIRES(state_->mutex) { return state_->operations.empty() && state_->running == 0; });
}

bool OperationQueue::waitUntilAllOperationsAreFinished(std::chrono::steady_clock::duration bound) {
    MutexLock lock(state_->mutex);
    return lock.waitFor(state_->finished, bound,
                        [&]() REQUIRES(state_->mutex) { return state_->operations.empty() && state_->running == 0; });
}

}  // namespace orbelan::platform
