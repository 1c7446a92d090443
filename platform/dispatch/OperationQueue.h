#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace orbelan::platform {

/// Runs operations on the shared worker pool, at most maxConcurrentOperationCount at a time (and never more
/// than the pool has workers), starting them in the order they were added.
class OperationQueue {
public:
    /// The limit meaning "as many as the machine has cores".
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    /// Makes an empty queue; what was added still runs after the queue is released.
    static std::shared_ptr<OperationQueue> make(std::string name = {});

    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    /// The name given at creation.
    const std::string& name() const;
    /// Appends an operation and returns at once; it never runs inside this call.
    void addOperation(std::function<void()> operation);
    /// How many operations may run at once; -1 (the default) means the number of cores.
    int maxConcurrentOperationCount() const;
    /// Changes the limit (values below 1 restore the default); running operations are not interrupted.
    void setMaxConcurrentOperationCount(int count);
    /// Blocks until every added operation has finished.
    void waitUntilAllOperationsAreFinished();
    /// Blocks until every added operation has finished or bound (real time) has passed; returns whether they did.
    bool waitUntilAllOperationsAreFinished(std::chrono::steady_clock::duration bound);

    /// Shared state between the queue and its workers; defined in the source file.
    struct State;

private:
    explicit OperationQueue(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace orbelan::platform
