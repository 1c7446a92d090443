#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "platform/thread/Mutex.h"

namespace orbelan::platform {

/// The process's few worker threads, shared by every serial queue and operation queue: jobs run in the
/// order they were submitted, each on whichever worker is free. Workers start on demand, up to size(),
/// and wait parked between jobs (or end, while EndWhenIdle is active); a queue with nothing to run holds none of them.
class WorkerPool {
public:
    /// Real-time length used for the shutdown bound.
    using Duration = std::chrono::steady_clock::duration;
    /// One piece of work.
    using Job = std::function<void()>;

    /// Fewest and most workers, whatever the machine: a few tasks that block for a while (waiting on
    /// another queue, a group or a lock) must not stop the rest, and a big machine must not get a crowd.
    static constexpr std::size_t kMinimumSize = 4;
    static constexpr std::size_t kMaximumSize = 16;

    /// The pool of the process, sized to the machine's cores within the bounds above.
    static WorkerPool& shared();
    /// Whether the calling thread is one of the shared pool's workers.
    static bool isWorkerThread();

    /// A pool of at most size workers (at least one); none starts before the first job.
    explicit WorkerPool(std::size_t size);
    /// Stops and joins the workers; the caller must make sure no job is still running.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    /// The most workers this pool runs at once.
    std::size_t size() const { return size_; }
    /// Workers started and not yet joined.
    std::size_t threadCount() const EXCLUDES(mutex_);
    /// Appends job; it runs on a worker, never inside this call.
    void submit(Job job) EXCLUDES(mutex_);
    /// Waits up to bound for every submitted job (and those they submit) to finish, then stops and joins
    /// the workers and returns true. When work is still running after bound, or when called from a worker,
    /// stops nothing and returns false; then the workers end once free if EndWhenIdle is active. Jobs submitted
    /// later start workers again.
    bool shutdown(Duration bound) EXCLUDES(mutex_);

private:
    void work() EXCLUDES(mutex_);
    void startWorkerIfNeeded() REQUIRES(mutex_);
    // Moves the calling worker's handle to ended_.
    void endSelf() REQUIRES(mutex_);

    const std::size_t size_;
    mutable Mutex mutex_;
    std::condition_variable workAvailable_;  // a job or a stop request for the workers
    std::condition_variable drained_;        // no job waiting or running, for shutdown()
    std::deque<Job> jobs_ GUARDED_BY(mutex_);
    std::vector<std::thread> workers_ GUARDED_BY(mutex_);
    std::vector<std::thread> ended_ GUARDED_BY(mutex_);  // workers that ended by themselves, not yet joined
    std::size_t idle_ GUARDED_BY(mutex_) = 0;            // workers waiting for a job
    std::size_t busy_ GUARDED_BY(mutex_) = 0;            // workers running a job
    bool stopping_ GUARDED_BY(mutex_) = false;
};

}  // namespace orbelan::platform
