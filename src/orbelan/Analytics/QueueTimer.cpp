#include "orbelan/Analytics/QueueTimer.h"

#include <chrono>

namespace orbelan {
namespace {

platform::Clock::Duration seconds(double interval) {
    return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(interval));
}

}  // namespace

QueueTimer::QueueTimer(double interval, std::shared_ptr<platform::DispatchQueue> queue, std::function<void()> handler)
    : interval_(interval),
      queue_(std::move(queue)),
      target_(std::make_shared<Target>(Target{std::move(handler)})),
      timer_(platform::DispatchTimer::make(queue_)) {
    timer_->schedule(seconds(interval_), seconds(interval_));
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
