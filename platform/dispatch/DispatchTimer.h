#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/thread/Mutex.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {

class DispatchQueue;

/// A one-shot or repeating timer whose handler runs on a queue, timed by the current Clock.
/// Like a dispatch timer source it starts suspended: schedule it, then resume() it. Deadlines that pass
/// while it is suspended are merged into one firing delivered on resume(). After cancel() the handler
/// never starts again. Releasing the last reference stops the timer as cancel() does.
class DispatchTimer : public std::enable_shared_from_this<DispatchTimer> {
public:
    /// Makes a suspended, unscheduled timer whose handler will run on queue.
    static std::shared_ptr<DispatchTimer> make(std::shared_ptr<DispatchQueue> queue);

    ~DispatchTimer();
    DispatchTimer(const DispatchTimer&) = delete;
    DispatchTimer& operator=(const DispatchTimer&) = delete;

    /// Sets the callback run on each firing.
    void setEventHandler(std::function<void()> handler);
    /// Fires once after delay, or first after delay and then every interval when interval is given;
    /// replaces any earlier schedule. Intervals are at least one millisecond.
    void schedule(Clock::Duration delay, std::optional<Clock::Duration> interval = std::nullopt);
    /// Lets the timer fire; each resume() balances one suspend() or the initial suspension.
    void resume();
    /// Holds back firings until the matching resume().
    void suspend();
    /// Stops the timer for good.
    void cancel();
    /// Whether cancel() was called.
    bool isCancelled() const;

private:
    explicit DispatchTimer(std::shared_ptr<DispatchQueue> queue);
    void arm(Clock::TimePoint deadline) REQUIRES(mutex_);
    void fired(std::uint64_t generation, Clock::TimePoint deadline) EXCLUDES(mutex_);
    void runHandler() EXCLUDES(mutex_);

    const std::shared_ptr<DispatchQueue> queue_;
    mutable Mutex mutex_;
    std::function<void()> handler_ GUARDED_BY(mutex_);
    std::shared_ptr<Clock> clock_ GUARDED_BY(mutex_);
    Clock::TimerId timerId_ GUARDED_BY(mutex_) = 0;
    bool armed_ GUARDED_BY(mutex_) = false;
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
    std::optional<Clock::Duration> interval_ GUARDED_BY(mutex_);
    int suspendCount_ GUARDED_BY(mutex_) = 1;
    bool pending_ GUARDED_BY(mutex_) = false;
    bool cancelled_ GUARDED_BY(mutex_) = false;
};

}  // namespace orbelan::platform
