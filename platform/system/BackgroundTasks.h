#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/thread/Mutex.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {

/// Running time that the system grants the app for a piece of work, as a mobile OS does while the app is
/// in the background. Linux grants no such time; this stand-in keeps the bookkeeping: every task begun
/// expires after the grant (on the current Clock) unless ended first, and its expiration handler then runs
/// on the main queue. Safe to use from any thread.
class BackgroundTasks {
public:
    /// Names one background task; `invalid` names none.
    using Identifier = std::uint64_t;
    static constexpr Identifier invalid = 0;
    /// How long a task may run before it expires.
    static constexpr std::chrono::seconds grant{30};

    /// The process's background tasks.
    static BackgroundTasks& shared();

    /// Begins a task; expirationHandler runs on the main queue if the task has not ended when its grant runs
    /// out (the handler is expected to end it).
    Identifier begin(std::function<void()> expirationHandler);
    /// Ends a task; ending one that has ended, or `invalid`, does nothing.
    void end(Identifier identifier);
    /// Runs out the grant of every task now, as the system does when it suspends the app: calls their
    /// expiration handlers on the calling thread.
    void expireAll();
    /// The number of tasks begun and not yet ended.
    std::size_t runningCount() const;

private:
    struct Entry {
        std::function<void()> expirationHandler;
        Clock::TimerId timer = 0;
        std::shared_ptr<Clock> clock;
    };
    void expire(Identifier identifier);

    mutable Mutex lock_;
    Identifier next_ GUARDED_BY(lock_) = 1;
    std::map<Identifier, Entry> tasks_ GUARDED_BY(lock_);
};

}  // namespace orbelan::platform
