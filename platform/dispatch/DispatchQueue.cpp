#include "platform/dispatch/DispatchQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <thread>
#include <utility>

#include "platform/dispatch/WorkerPool.h"
#include "platform/thread/EndWhenIdle.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {

struct DispatchQueue::State {
    State(std::string label, bool isMain) : label(std::move(label)), isMain(isMain) {}

    const std::string label;
    const bool isMain;
    Mutex mutex;
    std::condition_variable changed;  // main queue: a task arrived or wake() was called
    std::condition_variable drained;  // serial queues: the thread running this queue's tasks let go of it
    std::deque<Task> tasks GUARDED_BY(mutex);
    // Serial queues: a thread is running this queue's tasks now (a worker, or a caller of sync()).
    bool draining GUARDED_BY(mutex) = false;
    // Serial queues: a drain of this queue waits in the worker pool.
    bool scheduled GUARDED_BY(mutex) = false;
    // Main queue: a run loop wait should end.
    bool woken GUARDED_BY(mutex) = false;
};

namespace {

// Tasks a worker runs from one queue before it lets the other queues waiting in the pool have a turn.
constexpr std::size_t kTasksPerTurn = 64;

// The thread that loaded the library (static initialisation) until a host names another: a runtime may load
// the library on one thread and run its program on another.
std::atomic<std::thread::id> gMainThreadId{std::this_thread::get_id()};

// The queue whose task the calling thread is running, if any.
thread_local const DispatchQueue::State* tCurrentQueue = nullptr;

class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const DispatchQueue::State* state) : previous_(tCurrentQueue) { tCurrentQueue = state; }
    ~CurrentQueueScope() { tCurrentQueue = previous_; }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    const DispatchQueue::State* previous_;
};

void drain(const std::shared_ptr<DispatchQueue::State>& state);

// Hands the queue to the pool when it has work, nobody runs it and no drain of it waits there yet.
void scheduleIfNeeded(const std::shared_ptr<DispatchQueue::State>& state) REQUIRES(state->mutex) {
    if (state->draining || state->scheduled || state->tasks.empty()) return;
    state->scheduled = true;
    // The drain holds the state, so a released queue still runs what was submitted to it.
    WorkerPool::shared().submit([state] { drain(state); });
}

// Runs up to limit waiting tasks of a queue the calling thread is draining; each without the lock.
void runTasks(DispatchQueue::State& state, std::size_t limit) REQUIRES(state.mutex) {
    CurrentQueueScope scope(&state);
    for (std::size_t ran = 0; ran < limit && !state.tasks.empty(); ++ran) {
        DispatchQueue::Task task = std::move(state.tasks.front());
        state.tasks.pop_front();
        state.mutex.unlock();
        task();
        // Release what the task captured outside the lock: it may hold the last reference to this queue.
        task = nullptr;
        state.mutex.lock();
    }
}

void drain(const std::shared_ptr<DispatchQueue::State>& state) {
    MutexLock lock(state->mutex);
    state->scheduled = false;
    // A caller of sync() runs the queue now; it hands the queue back to the pool when it is done.
    if (state->draining) return;
    state->draining = true;
    runTasks(*state, kTasksPerTurn);
    state->draining = false;
    state->drained.notify_all();
    scheduleIfNeeded(state);
}

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == gMainThreadId.load(std::memory_order_acquire); }

void adoptCallingThreadAsMain() { gMainThreadId.store(std::this_thread::get_id(), std::memory_order_release); }

DispatchQueue::DispatchQueue(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<DispatchQueue> DispatchQueue::make(std::string label) {
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::make_shared<State>(std::move(label), false)));
}

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    // Never destroyed: work may still be submitted to it during static destruction.
    static auto* queue = new std::shared_ptr<DispatchQueue>(new DispatchQueue(std::make_shared<State>("main", true)));
    return *queue;
}

DispatchQueue::~DispatchQueue() = default;

const std::string& DispatchQueue::label() const { return state_->label; }

void DispatchQueue::async(Task task) {
    // A task for the main queue, or for a queue a worker drains already, reaches no pool: the host's use all the same.
    EndWhenIdle::noteUse();
    {
        MutexLock lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
        if (!state_->isMain) {
            scheduleIfNeeded(state_);
            return;
        }
    }
    // Woken outside the lock: a run loop woken while it is held would wake only to sleep again on it.
    // The main queue's state is never destroyed, so it outlives the call.
    state_->changed.notify_all();
}

void DispatchQueue::sync(const Task& task) {
    // Run on the caller or not, the host's use of a queue.
    EndWhenIdle::noteUse();
    if (isCurrent()) {
        task();
        return;
    }
    if (!state_->isMain) {
        MutexLock lock(state_->mutex);
        // A queue that another thread runs with nothing waiting behind it (another caller's sync, say) is waited for
        // here, and then run here: no worker starts for a task whose caller waits anyway.
        lock.wait(state_->drained,
                  [&]() REQUIRES(state_->mutex) { return !state_->draining || !state_->tasks.empty(); });
        // An idle queue runs the task right here, as a serial queue's sync does: no thread hop. A worker
        // also runs what waits before it, so that waiting can never hold a worker that the queue needs.
        if (!state_->draining && (state_->tasks.empty() || WorkerPool::isWorkerThread())) {
            state_->draining = true;
            runTasks(*state_, state_->tasks.size());
            lock.unlock();
            {
                CurrentQueueScope scope(state_.get());
                task();
            }
            lock.lock();
            state_->draining = false;
            state_->drained.notify_all();
            scheduleIfNeeded(state_);
            return;
        }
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
    MutexLock lock(state_->mutex);
    if (deadline > std::chrono::steady_clock::now()) {
        lock.waitUntil(state_->changed, deadline,
                       [&]() REQUIRES(state_->mutex) { return !state_->tasks.empty() || state_->woken; });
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
    {
        MutexLock lock(state_->mutex);
        state_->woken = true;
    }
    state_->changed.notify_all();
}

}  // namespace orbelan::platform
