/*
 * Turns deadlines on a clock into handler calls on a queue. schedule() arms a clock entry, the
 * entry calls fired(), and fired() submits runHandler() to the queue. Suspension is checked both
 * when the entry fires and when the queue gets to it; pending_ remembers that a firing was held
 * back. The mutex is released before the handler runs.
 */
#include "platform/dispatch/DispatchTimer.h"

#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/system/Fatal.h"

namespace orbelan::platform {
namespace {

// A zero interval would make a manual clock's advance() loop forever.
constexpr Clock::Duration kMinimumInterval = std::chrono::milliseconds(1);

}  // namespace

std::shared_ptr<DispatchTimer> DispatchTimer::make(std::shared_ptr<DispatchQueue> queue) {
    return std::shared_ptr<DispatchTimer>(new DispatchTimer(std::move(queue)));
}

DispatchTimer::DispatchTimer(std::shared_ptr<DispatchQueue> queue) : queue_(std::move(queue)) {}

DispatchTimer::~DispatchTimer() {
    // Entries on the clock hold only a weak reference; dropping them just saves the clock the work.
    if (armed_) clock_->cancel(timerId_);
}

void DispatchTimer::setEventHandler(std::function<void()> handler) {
    MutexLock lock(mutex_);
    // The old handler moves into the parameter, which outlives the lock, so its captures are
    // released with the mutex free.
    if (!cancelled_) std::swap(handler_, handler);
}

void DispatchTimer::schedule(Clock::Duration delay, std::optional<Clock::Duration> interval) {
    MutexLock lock(mutex_);
    if (cancelled_) return;
    if (interval && *interval < kMinimumInterval) interval = kMinimumInterval;
    interval_ = interval;
    pending_ = false;
    auto clock = Clock::current();
    const auto deadline = clock->steadyTime() + delay;
    if (armed_) clock_->cancel(timerId_);
    armed_ = false;
    clock_ = std::move(clock);
    // An entry of the earlier schedule may already have left the clock and be waiting for the
    // mutex; the new number makes fired() drop it.
    ++generation_;
    arm(deadline);
}

void DispatchTimer::arm(Clock::TimePoint deadline) {
    std::weak_ptr<DispatchTimer> weak = weak_from_this();
    const auto generation = generation_;
    timerId_ = clock_->schedule(deadline, [weak, generation, deadline] {
        if (auto self = weak.lock()) self->fired(generation, deadline);
    });
    armed_ = true;
}

void DispatchTimer::fired(std::uint64_t generation, Clock::TimePoint deadline) {
    MutexLock lock(mutex_);
    if (cancelled_ || generation != generation_) return;
    armed_ = false;
    // The next deadline follows from this one, not from when the handler gets to run.
    if (interval_) arm(deadline + *interval_);
    if (suspendCount_ > 0) {
        pending_ = true;
        return;
    }
    queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->runHandler();
    });
}

void DispatchTimer::runHandler() {
    std::function<void()> handler;
    {
        MutexLock lock(mutex_);
        if (cancelled_) return;
        // A suspend() may have come after the submission, so the firing is kept for resume() to
        // deliver.
        if (suspendCount_ > 0) {
            pending_ = true;
            return;
        }
        // Copied so that the handler can call back into this timer, even cancel() it, without
        // locking the mutex twice.
        handler = handler_;
    }
    if (handler) handler();
}

void DispatchTimer::resume() {
    MutexLock lock(mutex_);
    if (suspendCount_ == 0) fatalError("DispatchTimer: resume() without a matching suspend()");
    // The count starts at 1, so after one extra suspend() it takes two resume() calls (2 to 1 to
    // 0) to deliver a held firing.
    if (--suspendCount_ > 0 || !pending_ || cancelled_) return;
    pending_ = false;
    queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->runHandler();
    });
}

void DispatchTimer::suspend() {
    MutexLock lock(mutex_);
    ++suspendCount_;
}

void DispatchTimer::cancel() {
    std::function<void()> handler;  // released after the lock: its captures may reach back here
    MutexLock lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    if (armed_) clock_->cancel(timerId_);
    armed_ = false;
    handler = std::move(handler_);
}

bool DispatchTimer::isCancelled() const {
    MutexLock lock(mutex_);
    return cancelled_;
}

}  // namespace orbelan::platform
