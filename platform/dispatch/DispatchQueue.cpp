#include "platform/dispatch/DispatchQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace orbelan::platform {

struct DispatchQueue::State {
    State(std::string label, bool isMain) : label(std::move(label)), isMain(isMain) {}

    const std::string label;
    const bool isMain;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task> tasks;
    bool released = false;  // serial queues: the queue object is gone; drain and end the thread
    bool woken = false;     // main queue: a run loop wait should end
};

namespace {

// Recorded during static initialisation, which runs on the thread that goes on to run main().
const std::thread::id kMainThreadId = std::this_thread::get_id();

// The queue whose task the calling thread is running, if any.
thread_local const DispatchQueue::State* tCurrentQueue = nullptr;

class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const DispatchQueue::State* state) : previous_(tCurrentQueue) { tCurrentQueue = state; }
    ~CurrentQueueScope() { tCurrentQueue = previous_; }

private:
    const DispatchQueue::State* previous_;
};

void serve(std::shared_ptr<DispatchQueue::State> state) {
    CurrentQueueScope scope(state.get());
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return !state->tasks.empty() || state->released; });
        if (state->tasks.empty()) return;
        DispatchQueue::Task task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        task();
        // Release what the task captured outside the lock: it may hold the last reference to this queue.
        task = nullptr;
        lock.lock();
    }
}

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == kMainThreadId; }

DispatchQueue::DispatchQueue(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<DispatchQueue> DispatchQueue::make(std::string label) {
    auto state = std::make_shared<State>(std::move(label), false);
    // The thread keeps the state alive and ends by itself once the queue is released and drained.
    std::thread(serve, state).detach();
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(state)));
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    // Never destroyed: work may still be submitted to it during static destruction.
    static auto* queue =
        new std::shared_ptr<DispatchQueue>(new DispatchQueue(std::make_shared<State>("main", true)));
    return *queue;
}

DispatchQueue::~DispatchQueue() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
}

const std::string& DispatchQueue::label() const { return state_->label; }

void DispatchQueue::async(Task task) {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    state_->changed.notify_all();
}

void DispatchQueue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    async([&] {
        task();
        // Notify under the lock: the waiter may destroy mutex and condition as soon as it sees done.
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

void DispatchQueue::asyncAfter(Clock::Duration delay, Task task) {
    if (delay <= Clock::Duration::zero()) {
        async(std::move(task));
        return;
    }
    auto clock = Clock::current();
    clock->schedule(clock->steadyTime() + delay,
                    [self = shared_from_this(), task = std::move(task)]() mutable { self->async(std::move(task)); });
}

bool DispatchQueue::isCurrent() const {
    if (state_->isMain) return isMainThread();
    return tCurrentQueue == state_.get();
}

bool DispatchQueue::runNext(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    if (deadline > std::chrono::steady_clock::now()) {
        state_->changed.wait_until(lock, deadline, [&] { return !state_->tasks.empty() || state_->woken; });
    }
    if (state_->tasks.empty()) {
        state_->woken = false;
        return false;
    }
    Task task = std::move(state_->tasks.front());
    state_->tasks.pop_front();
    lock.unlock();
    CurrentQueueScope scope(state_.get());
    task();
    return true;
}

void DispatchQueue::wake() {
    std::lock_guard lock(state_->mutex);
    state_->woken = true;
    state_->changed.notify_all();
}

}  // namespace orbelan::platform
