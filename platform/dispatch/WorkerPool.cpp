#include "platform/dispatch/WorkerPool.h"

#include <algorithm>
#include <utility>

#include "platform/thread/EndWhenIdle.h"
#include "platform/thread/ThreadExits.h"
#include "platform/thread/ThreadName.h"

namespace orbelan::platform {
namespace {

thread_local const WorkerPool* tWorkerOf = nullptr;

std::size_t machineSize() {
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp(cores, WorkerPool::kMinimumSize, WorkerPool::kMaximumSize);
}

}  // namespace

WorkerPool& WorkerPool::shared() {
    // Never destroyed: queues may still submit work during static destruction, and parked workers may
    // outlive it when the host ends without shutting down.
    static auto* pool = new WorkerPool(machineSize());
    return *pool;
}

bool WorkerPool::isWorkerThread() { return tWorkerOf == &shared(); }

WorkerPool::WorkerPool(std::size_t size) : size_(std::max<std::size_t>(size, 1)) {}

WorkerPool::~WorkerPool() {
    std::vector<std::thread> workers;
    {
        MutexLock lock(mutex_);
        stopping_ = true;
        workAvailable_.notify_all();
        workers.swap(workers_);
        for (auto& worker : ended_) workers.push_back(std::move(worker));
        ended_.clear();
    }
    for (auto& worker : workers) worker.join();
}

std::size_t WorkerPool::threadCount() const {
    MutexLock lock(mutex_);
    return workers_.size() + ended_.size();
}

void WorkerPool::submit(Job job) {
    EndWhenIdle::noteUse();
    std::vector<std::thread> ended;
    {
        MutexLock lock(mutex_);
        jobs_.push_back(std::move(job));
        startWorkerIfNeeded();
        ended.swap(ended_);
    }
    // Woken outside the lock: a worker woken while it is held would wake only to sleep again on the lock.
    workAvailable_.notify_one();
    // Workers that ended by themselves are past their last use of the pool: joining them takes no time.
    for (auto& worker : ended) worker.join();
}

void WorkerPool::startWorkerIfNeeded() {
    // While stopping, what arrives waits: shutdown() starts a worker for it once it has joined the others.
    if (stopping_ || idle_ >= jobs_.size() || workers_.size() >= size_) return;
    workers_.emplace_back([this] { work(); });
    // Named here rather than by the worker itself: a worker in the list has its name already.
    setThreadName(workers_.back(), kWorkerThreadName);
}

void WorkerPool::work() {
    tWorkerOf = this;
    EndWhenIdle::markKitThread();
    MutexLock lock(mutex_);
    for (;;) {
        ++idle_;
        lock.wait(workAvailable_,
                  [&]() REQUIRES(mutex_) { return !jobs_.empty() || stopping_ || EndWhenIdle::active(); });
        --idle_;
        // A worker being joined takes no more jobs: one that arrived meanwhile and blocked would hold the join, and
        // the stop, for as long as it runs. shutdown() starts a worker for them once it has joined.
        if (stopping_) break;
        if (jobs_.empty()) {
            // Ending by itself: it leaves its handle for the next submit or shutdown to join, and is counted until
            // then.
            endSelf();
            break;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        lock.unlock();
        job();
        // Release what the job captured before taking the lock: its destructors may submit work.
        job = nullptr;
        lock.lock();
        --busy_;
        if (busy_ == 0 && jobs_.empty()) drained_.notify_all();
    }
    lock.unlock();
    ThreadExits::noteCallingThread();
}

void WorkerPool::endSelf() {
    const auto self = std::find_if(workers_.begin(), workers_.end(), [](const std::thread& worker) {
        return worker.get_id() == std::this_thread::get_id();
    });
    if (self == workers_.end()) return;
    ended_.push_back(std::move(*self));
    workers_.erase(self);
}

bool WorkerPool::shutdown(Duration bound) {
    if (tWorkerOf == this) return false;
    std::vector<std::thread> workers;
    {
        MutexLock lock(mutex_);
        const bool drained =
            lock.waitFor(drained_, bound, [&]() REQUIRES(mutex_) { return jobs_.empty() && busy_ == 0; });
        if (!drained || stopping_) {
            // Giving up: the idle workers look again at whether the platform has ended, and end if it has.
            workAvailable_.notify_all();
            return false;
        }
        stopping_ = true;
        workAvailable_.notify_all();
        workers.swap(workers_);
        for (auto& worker : ended_) workers.push_back(std::move(worker));
        ended_.clear();
    }
    for (auto& worker : workers) worker.join();
    MutexLock lock(mutex_);
    stopping_ = false;
    idle_ = 0;
    startWorkerIfNeeded();
    return true;
}

}  // namespace orbelan::platform
