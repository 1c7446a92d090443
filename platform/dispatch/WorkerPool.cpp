#include "platform/dispatch/WorkerPool.h"

#include <algorithm>
#include <utility>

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
    }
    for (auto& worker : workers) worker.join();
}

std::size_t WorkerPool::threadCount() const {
    MutexLock lock(mutex_);
    return workers_.size();
}

void WorkerPool::submit(Job job) {
    {
        MutexLock lock(mutex_);
        jobs_.push_back(std::move(job));
        startWorkerIfNeeded();
    }
    // Woken outside the lock: a worker woken while it is held would wake only to sleep again on the lock.
    workAvailable_.notify_one();
}

void WorkerPool::startWorkerIfNeeded() {
    // While stopping, the workers being joined still drain what arrives; shutdown() starts one afterwards
    // for anything left over.
    if (stopping_ || idle_ >= jobs_.size() || workers_.size() >= size_) return;
    workers_.emplace_back([this] { work(); });
    // Named here rather than by the worker itself: a worker in the list has its name already.
    setThreadName(workers_.back(), kWorkerThreadName);
}

void WorkerPool::work() {
    tWorkerOf = this;
    MutexLock lock(mutex_);
    for (;;) {
        ++idle_;
        lock.wait(workAvailable_, [&]() REQUIRES(mutex_) { return !jobs_.empty() || stopping_; });
        --idle_;
        if (jobs_.empty()) break;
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

bool WorkerPool::shutdown(Duration bound) {
    if (tWorkerOf == this) return false;
    std::vector<std::thread> workers;
    {
        MutexLock lock(mutex_);
        const bool drained =
            lock.waitFor(drained_, bound, [&]() REQUIRES(mutex_) { return jobs_.empty() && busy_ == 0; });
        if (!drained || stopping_) return false;
        stopping_ = true;
        workAvailable_.notify_all();
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
    MutexLock lock(mutex_);
    stopping_ = false;
    idle_ = 0;
    startWorkerIfNeeded();
    return true;
}

}  // namespace orbelan::platform
