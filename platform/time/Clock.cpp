#include "platform/time/Clock.h"

#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread/EndWhenIdle.h"
#include "platform/thread/HookSlot.h"
#include "platform/thread/Mutex.h"
#include "platform/thread/ThreadExits.h"
#include "platform/thread/ThreadName.h"

namespace orbelan::platform {
namespace {

// The machine's clocks; deadlines are served by one thread, started with the first schedule. A stop ends it with
// deadlines still waiting; the host's next use of the platform, whatever it is, starts it again for them.
class SystemClock final : public Clock {
public:
    SystemClock() {
        // Never destroyed (see systemClock()), so the hook may keep this.
        EndWhenIdle::onUsedAgain([this] { serveWaiting(); });
    }

    TimePoint steadyTime() const override { return std::chrono::steady_clock::now(); }
    WallTimePoint wallTime() const override { return std::chrono::system_clock::now(); }

    TimerId schedule(TimePoint deadline, std::function<void()> fire) override {
        EndWhenIdle::noteUse();
        // The host's deadline while a shutdown runs waits like those the stop leaves: a thread started for it would
        // only be stopped again.
        const bool waits = EndWhenIdle::hostUseDuringShutdown();
        MutexLock lock(mutex_);
        TimerId id = nextId_++;
        entries_.emplace(deadline, Entry{id, std::move(fire)});
        if (stopping_) {
            // A repeating timer that the ending thread re-arms only waits like the other deadlines.
            if (std::this_thread::get_id() != ending_ && !waits) scheduledWhileStopping_ = true;
            wake_.notify_one();
        } else if (waits) {
            // A thread that runs serves it, unless it has ended by itself.
            wake_.notify_one();
        } else {
            startOrWake();
        }
        return id;
    }

    void cancel(TimerId id) override {
        MutexLock lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.id == id) {
                entries_.erase(it);
                return;
            }
        }
    }

    // Ends the serving thread and waits for it; the next schedule starts it again and it then serves the
    // deadlines still waiting as well. From inside a callback nothing is stopped.
    bool stop() {
        std::thread thread;
        {
            MutexLock lock(mutex_);
            if (!thread_.joinable()) return true;
            if (thread_.get_id() == std::this_thread::get_id()) return false;
            stopping_ = true;
            ending_ = thread_.get_id();
            endedSelf_ = false;
            wake_.notify_one();
            thread.swap(thread_);
        }
        thread.join();
        MutexLock lock(mutex_);
        stopping_ = false;
        // Schedules made while it was stopping started no thread, nor did the host's use that ended the stop's mode
        // meanwhile: either serves every deadline now. Otherwise the deadlines wait for the host's next use, so that
        // a stopped thread stays stopped.
        const bool scheduled = std::exchange(scheduledWhileStopping_, false);
        if ((scheduled || !EndWhenIdle::active()) && !thread_.joinable() && !entries_.empty()) startThread();
        return true;
    }

    bool running() {
        MutexLock lock(mutex_);
        return thread_.joinable();
    }

private:
    struct Entry {
        TimerId id;
        std::function<void()> fire;
    };

    // The host's first use after a stop: the deadlines that waited across it are served from now on. During a stop
    // the stop itself serves them once it has joined its thread.
    void serveWaiting() EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        if (stopping_ || entries_.empty()) return;
        startOrWake();
    }

    // Starts the serving thread, or wakes the one that runs so that it looks at the deadlines again.
    void startOrWake() REQUIRES(mutex_) {
        // A thread that ended by itself is past its last use of the lock: joined at once, and started again.
        if (endedSelf_ && thread_.joinable()) thread_.join();
        if (thread_.joinable()) {
            wake_.notify_one();
        } else {
            startThread();
        }
    }

    void startThread() REQUIRES(mutex_) {
        endedSelf_ = false;
        thread_ = std::thread([this] { serve(); });
        setThreadName(thread_, kTimerThreadName);
    }

    void serve() EXCLUDES(mutex_) {
        EndWhenIdle::markKitThread();
        MutexLock lock(mutex_);
        while (!stopping_) {
            // Once the platform has ended, the deadlines not due yet wait for the host's next use, as after a stop.
            const bool due = !entries_.empty() && entries_.begin()->first <= std::chrono::steady_clock::now();
            if (!due && EndWhenIdle::active()) {
                endedSelf_ = true;
                break;
            }
            if (entries_.empty()) {
                lock.wait(wake_);
                continue;
            }
            auto first = entries_.begin();
            // A copy: the entry may be cancelled, and freed, while this thread waits.
            const TimePoint deadline = first->first;
            if (deadline > std::chrono::steady_clock::now()) {
                lock.waitUntil(wake_, deadline);
                continue;
            }
            auto fire = std::move(first->second.fire);
            entries_.erase(first);
            // Fire without the lock so that the callback may schedule again.
            lock.unlock();
            fire();
            fire = nullptr;
            lock.lock();
        }
        lock.unlock();
        ThreadExits::noteCallingThread();
    }

    Mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
    bool scheduledWhileStopping_ GUARDED_BY(mutex_) = false;
    bool endedSelf_ GUARDED_BY(mutex_) = false;  // the serving thread ended by itself and waits to be joined
    std::thread::id ending_ GUARDED_BY(mutex_);  // the serving thread that the latest stop ends
    TimerId nextId_ GUARDED_BY(mutex_) = 1;
    std::multimap<TimePoint, Entry> entries_ GUARDED_BY(mutex_);
};

const std::shared_ptr<SystemClock>& systemClock() {
    // Never destroyed: its serving thread may outlive static destruction.
    static auto* clock = new std::shared_ptr<SystemClock>(std::make_shared<SystemClock>());
    return *clock;
}

// The current clock. Never destroyed, so that queue work still running at exit can read the time.
HookSlot<std::shared_ptr<Clock>>& currentSlot() {
    static auto* slot = new HookSlot<std::shared_ptr<Clock>>(Clock::system());
    return *slot;
}

}  // namespace

std::shared_ptr<Clock> Clock::system() { return systemClock(); }

bool Clock::stopTimerThread() { return systemClock()->stop(); }

bool Clock::timerThreadRunning() { return systemClock()->running(); }

std::shared_ptr<Clock> Clock::current() { return currentSlot().get(); }

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    if (!clock) clock = system();
    currentSlot().set(std::move(clock));
}

Clock::TimePoint Clock::now() { return current()->steadyTime(); }

Clock::WallTimePoint Clock::wallNow() { return current()->wallTime(); }

ManualClock::ManualClock(WallTimePoint wallStart) : steady_(std::chrono::steady_clock::now()), wall_(wallStart) {}

Clock::TimePoint ManualClock::steadyTime() const {
    MutexLock lock(mutex_);
    return steady_;
}

Clock::WallTimePoint ManualClock::wallTime() const {
    MutexLock lock(mutex_);
    return wall_;
}

Clock::TimerId ManualClock::schedule(TimePoint deadline, std::function<void()> fire) {
    MutexLock lock(mutex_);
    TimerId id = nextId_++;
    entries_.emplace(deadline, Entry{id, std::move(fire)});
    return id;
}

void ManualClock::cancel(TimerId id) {
    MutexLock lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.id == id) {
            entries_.erase(it);
            return;
        }
    }
}

void ManualClock::advance(Duration by) {
    MutexLock lock(mutex_);
    const TimePoint target = steady_ + by;
    while (!entries_.empty() && entries_.begin()->first <= target) {
        auto first = entries_.begin();
        // Entries scheduled in the past fire at once, without moving time backwards.
        if (first->first > steady_) {
            wall_ += first->first - steady_;
            steady_ = first->first;
        }
        auto fire = std::move(first->second.fire);
        entries_.erase(first);
        // A repeating timer schedules its next deadline from inside fire.
        lock.unlock();
        fire();
        lock.lock();
    }
    if (target > steady_) {
        wall_ += target - steady_;
        steady_ = target;
    }
}

void ManualClock::setWallTime(WallTimePoint time) {
    MutexLock lock(mutex_);
    wall_ = time;
}

std::size_t ManualClock::pendingCount() const {
    MutexLock lock(mutex_);
    return entries_.size();
}

ScopedManualClock::ScopedManualClock() : clock_(std::make_shared<ManualClock>()), previous_(Clock::current()) {
    Clock::setCurrent(clock_);
}

ScopedManualClock::~ScopedManualClock() { Clock::setCurrent(previous_); }

}  // namespace orbelan::platform
