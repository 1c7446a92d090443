#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/Export.h"
#include "platform/thread/Mutex.h"

namespace orbelan::platform {

/// The source of time for every timer and every "now" of the process; tests swap in a ManualClock.
class ORBELAN_EXPORT Clock {
public:
    /// Monotonic time, used for deadlines and intervals.
    using TimePoint = std::chrono::steady_clock::time_point;
    /// Length of time on the monotonic scale.
    using Duration = std::chrono::steady_clock::duration;
    /// Calendar time, used for dates and timestamps.
    using WallTimePoint = std::chrono::system_clock::time_point;
    /// Identifies one scheduled callback so that it can be cancelled.
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;

    /// Monotonic time of this clock.
    virtual TimePoint steadyTime() const = 0;
    /// Calendar time of this clock.
    virtual WallTimePoint wallTime() const = 0;
    /// Calls fire (from a clock thread; it must only hand work on) once this clock reaches deadline.
    virtual TimerId schedule(TimePoint deadline, std::function<void()> fire) = 0;
    /// Forgets a scheduled callback that has not fired yet; unknown ids are ignored.
    virtual void cancel(TimerId id) = 0;

    /// Monotonic time of the current clock.
    static TimePoint now();
    /// Calendar time of the current clock.
    static WallTimePoint wallNow();
    /// The clock the process reads now (the system clock unless a test replaced it).
    static std::shared_ptr<Clock> current();
    /// Makes clock the current clock; nullptr restores the system clock.
    static void setCurrent(std::shared_ptr<Clock> clock);
    /// The real clock of the machine.
    static std::shared_ptr<Clock> system();
    /// Ends the system clock's timer thread and waits for it (false, stopping nothing, from inside one of
    /// its callbacks). Deadlines still waiting fire again from the next schedule or the host's next use of the
    /// platform (see EndWhenIdle), at once when one came during the stop or no stop's mode is in effect.
    static bool stopTimerThread();
    /// Whether the system clock's timer thread runs now, or has ended by itself and is not joined yet.
    static bool timerThreadRunning();
};

/// A clock that stands still until a test advances it; due callbacks fire during advance, in deadline order.
class ORBELAN_EXPORT ManualClock : public Clock {
public:
    /// Starts at the machine's current times, or at the given calendar time.
    explicit ManualClock(WallTimePoint wallStart = std::chrono::system_clock::now());

    TimePoint steadyTime() const override;
    WallTimePoint wallTime() const override;
    TimerId schedule(TimePoint deadline, std::function<void()> fire) override;
    void cancel(TimerId id) override;

    /// Moves both times forward, stopping at each due deadline to fire its callback with the clock set to it.
    void advance(Duration by);
    /// Sets the calendar time without moving the monotonic time or firing anything.
    void setWallTime(WallTimePoint time);
    /// Number of callbacks scheduled and not yet fired or cancelled.
    std::size_t pendingCount() const;

private:
    struct Entry {
        TimerId id;
        std::function<void()> fire;
    };

    mutable Mutex mutex_;
    TimePoint steady_ GUARDED_BY(mutex_);
    WallTimePoint wall_ GUARDED_BY(mutex_);
    TimerId nextId_ GUARDED_BY(mutex_) = 1;
    std::multimap<TimePoint, Entry> entries_ GUARDED_BY(mutex_);
};

/// Installs a ManualClock as the current clock for its lifetime and restores the previous one after.
class ORBELAN_EXPORT ScopedManualClock {
public:
    ScopedManualClock();
    ~ScopedManualClock();
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;

    /// The installed clock.
    ManualClock& clock() { return *clock_; }
    /// Shorthand for clock().advance(by).
    void advance(Clock::Duration by) { clock_->advance(by); }

private:
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<Clock> previous_;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
