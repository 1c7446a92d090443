#pragma once

#include <functional>
#include <memory>

#include "orbelan/Utils/Atomic.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchTimer.h"

namespace orbelan {

/// A repeating timer that runs a handler on a queue every interval, first one interval after it is made.
/// It can be suspended and resumed any number of times in any order, from any thread. Releasing it stops
/// it for good: no handler call starts afterwards, whether it was running or suspended.
class QueueTimer {
public:
    /// Whether the timer is running.
    enum class State { suspended, resumed };

    /// Makes, schedules and starts the timer; interval (seconds) is both the first delay and the period. An
    /// interval that is not a number, infinite, zero or negative is refused: the timer never fires. One
    /// longer than ten years is held to ten years.
    QueueTimer(double interval, std::shared_ptr<platform::DispatchQueue> queue, std::function<void()> handler);
    ~QueueTimer();
    QueueTimer(const QueueTimer&) = delete;
    QueueTimer& operator=(const QueueTimer&) = delete;

    /// The period in seconds.
    double interval() const { return interval_; }
    /// Whether the timer is running now.
    State state() const { return state_.get(); }
    /// Stops firings until resume(); nothing when already suspended.
    void suspend();
    /// Restarts firings; nothing when already running.
    void resume();

private:
    // What firings reach: cleared when the timer object goes, so a firing already queued does nothing.
    struct Target {
        std::function<void()> handler;
        Atomic<bool> alive{true};
    };

    const double interval_;
    const std::shared_ptr<platform::DispatchQueue> queue_;
    const std::shared_ptr<Target> target_;
    const std::shared_ptr<platform::DispatchTimer> timer_;
    Atomic<State> state_{State::suspended};
};

}  // namespace orbelan
