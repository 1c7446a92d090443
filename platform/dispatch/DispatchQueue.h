#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Export.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {

/// A serial queue of tasks: tasks run one at a time, in submission order, on the shared worker pool's
/// threads, and a queue with nothing to run holds no thread (the main queue's tasks run on the main thread
/// when RunLoop::main() drains it).
/// Its tasks must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the main
/// thread.
class ORBELAN_EXPORT DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    /// A task: a callback with no arguments and no result.
    using Task = std::function<void()>;

    /// Makes a serial queue; what was submitted still runs after the queue is released.
    static std::shared_ptr<DispatchQueue> make(std::string label);
    /// The main queue, drained on the main thread by RunLoop::main().
    static std::shared_ptr<DispatchQueue> main();

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    /// The label given at creation ("main" for the main queue).
    const std::string& label() const;
    /// Appends the task and returns at once; the task never runs inside this call.
    void async(Task task);
    /// Runs the task on the queue and waits for it. On an idle serial queue it runs on the calling thread,
    /// as the queue's task; from inside one of the queue's own tasks (for the main queue: on the main
    /// thread) it runs inline instead of deadlocking.
    void sync(const Task& task);
    /// Appends the task once delay has passed on the current Clock; the queue stays alive until then.
    void asyncAfter(Clock::Duration delay, Task task);
    /// Whether the calling thread is running this queue's tasks (for the main queue: is the main thread).
    bool isCurrent() const;

    /// Shared state between the queue, the worker pool and the run loop; defined in the source file.
    struct State;

private:
    friend class RunLoop;

    explicit DispatchQueue(std::shared_ptr<State> state);
    // Main queue only: runs the next task, waiting for one until deadline; false when none came or on wake().
    bool runNext(std::chrono::steady_clock::time_point deadline);
    // Main queue only: ends a wait in runNext early.
    void wake();

    std::shared_ptr<State> state_;
};

/// Whether the calling thread is the main thread: the one that loaded the library, until a host names
/// another through adoptCallingThreadAsMain().
ORBELAN_EXPORT bool isMainThread();

/// Makes the calling thread the main thread, the one that drains the main queue from now on.
ORBELAN_EXPORT void adoptCallingThreadAsMain();

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
