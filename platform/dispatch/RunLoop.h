#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <atomic>
#include <chrono>
#include <functional>

#include "platform/Export.h"

namespace orbelan::platform {

/// Drains the main queue on the main thread; the host program runs it, tests drive it with a time bound.
/// Every method must be called on the main thread. Bounds are real time, not the platform Clock.
class ORBELAN_EXPORT RunLoop {
public:
    /// Real-time length used for the bounds.
    using Duration = std::chrono::steady_clock::duration;

    /// The run loop of the main thread.
    static RunLoop& main();

    /// Runs main-queue tasks until predicate holds or maxWallTime has passed; returns predicate's last value.
    bool runUntil(const std::function<bool()>& predicate, Duration maxWallTime);
    /// Runs main-queue tasks, including those they submit, until none is waiting or bound has passed;
    /// returns whether the queue became idle.
    bool runUntilIdle(Duration bound = std::chrono::seconds(5));
    /// Runs the next waiting main-queue task, if any, without waiting; returns whether one ran.
    bool runOnce();
    /// Runs main-queue tasks as they come until stop() is called.
    void run();
    /// Makes run() return once its current task is done (or at once, if called before run()); any thread.
    void stop();

private:
    RunLoop() = default;

    std::atomic<bool> stopRequested_{false};
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
