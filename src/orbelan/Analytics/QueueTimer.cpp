#include "orbelan/Analytics/QueueTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace orbelan {
namespace {

// Far beyond any flush interval, yet far from where the clock's nanosecond count overflows.
constexpr double kLongestInterval = 10.0 * 365 * 24 * 60 * 60;

// The period the source is armed with; nothing for an interval that cannot mean one (not a number,
// infinite, zero or negative), which would otherwise wrap in the conversion or fire without pause.
std::optional<platform::Clock::Duration> period(double interval) {
    if (!std::isfinite(interval) || interval <= 0) return std::nullopt;
    return std::chrono::duration_cast<platform::Clock::Duration>(
        std::chrono::duration<double>(std::min(interval, kLongestInterval)));
}

}  // namespace

QueueTimer::QueueTimer(double interval, std::shared_ptr<platform::DispatchQueue> queue, std::function<void()> handler)
    : interval_(interval),
      queue_(std::move(queue)),
      target_(std::make_shared<Target>(Target{std::move(handler)})),
      timer_(platform::DispatchTimer::make(queue_)) {
    if (const auto every = period(interval_)) timer_->schedule(*every, *every);
    std::weak_ptr<Target> weak = target_;
    timer_->setEventHandler([weak] {
        auto target = weak.lock();
        if (target && target->alive.get()) target->handler();
    });
    resume();
}

QueueTimer::~QueueTimer() {
    target_->alive.set(false);
    timer_->setEventHandler([] {});
    timer_->cancel();
    // A source is never left suspended when it goes.
    resume();
}

void QueueTimer::suspend() {
    // Test, change and the source's own call are one locked step: two callers can never both suspend
    // the source, nor can a resume overtake the suspend it answers.
    state_.mutate([&](State& state) {
        if (state != State::resumed) return;
        state = State::suspended;
        timer_->suspend();
    });
}

void QueueTimer::resume() {
    state_.mutate([&](State& state) {
        if (state != State::suspended) return;
        state = State::resumed;
        timer_->resume();
    });
}

}  // namespace orbelan
