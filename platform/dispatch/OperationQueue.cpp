#include "platform/dispatch/OperationQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace orbelan::platform {

struct OperationQueue::State {
    explicit State(std::string name) : name(std::move(name)) {}

    int limit() const {
        if (maxConcurrent > 0) return maxConcurrent;
        const unsigned cores = std::thread::hardware_concurrency();
        return cores > 0 ? static_cast<int>(cores) : 1;
    }

    const std::string name;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> operations;
    int maxConcurrent = kDefaultMaxConcurrentOperationCount;
    int workers = 0;
    int idleWorkers = 0;
    int running = 0;
    bool released = false;
};

namespace {

void work(std::shared_ptr<OperationQueue::State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        ++state->idleWorkers;
        state->changed.wait(lock, [&] {
            return (!state->operations.empty() && state->running < state->limit()) ||
                   (state->released && state->operations.empty());
        });
        --state->idleWorkers;
        if (state->operations.empty()) break;
        auto operation = std::move(state->operations.front());
        state->operations.pop_front();
        ++state->running;
        lock.unlock();
        operation();
        operation = nullptr;
        lock.lock();
        --state->running;
        state->changed.notify_all();
    }
    --state->workers;
    state->changed.notify_all();
}

// Starts a worker when every existing one is busy and the limit allows another. Called with the lock held.
void startWorkerIfNeeded(const std::shared_ptr<OperationQueue::State>& state) {
    const int waiting = static_cast<int>(state->operations.size());
    if (state->idleWorkers >= waiting || state->workers >= state->limit()) return;
    ++state->workers;
    std::thread(work, state).detach();
}

}  // namespace

OperationQueue::OperationQueue(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<OperationQueue> OperationQueue::make(std::string name) {
    return std::shared_ptr<OperationQueue>(new OperationQueue(std::make_shared<State>(std::move(name))));
}

OperationQueue::~OperationQueue() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
}

const std::string& OperationQueue::name() const { return state_->name; }

void OperationQueue::addOperation(std::function<void()> operation) {
    std::lock_guard lock(state_->mutex);
    state_->operations.push_back(std::move(operation));
    startWorkerIfNeeded(state_);
    state_->changed.notify_all();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::lock_guard lock(state_->mutex);
    state_->maxConcurrent = count > 0 ? count : kDefaultMaxConcurrentOperationCount;
    while (state_->workers < state_->limit() && state_->idleWorkers < static_cast<int>(state_->operations.size())) {
        const int before = state_->workers;
        startWorkerIfNeeded(state_);
        if (state_->workers == before) break;
    }
    state_->changed.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->operations.empty() && state_->running == 0; });
}

bool OperationQueue::waitUntilAllOperationsAreFinished(std::chrono::steady_clock::duration bound) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, bound, [&] { return state_->operations.empty() && state_->running == 0; });
}

}  // namespace orbelan::platform
