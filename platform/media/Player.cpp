#include "platform/media/Player.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {

namespace {

// Ticks are whole multiples of an interval; this much rounding error still counts as the same moment.
constexpr double kEpsilon = 1e-9;

// The longest wait handed to the clock, as far as a playback strip counts (9999:59:59): a later moment (an
// item of 1e10 seconds, an interval of 1e12) is put off to it, since beyond the clock's range the conversion
// would overflow.
constexpr double kLongestWait = 9999.0 * 3600 + 59 * 60 + 59;

Clock::Duration toDuration(double seconds) {
    return std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(std::clamp(seconds, 0.0, kLongestWait)));
}

// The first whole multiple of interval after time.
double nextMultiple(double time, double interval) { return (std::floor(time / interval + kEpsilon) + 1) * interval; }

}  // namespace

// A moment of playback: the observers due at that item time, and whether the item ends there.
struct Player::Event {
    double time = 0;
    std::vector<ObserverId> due;
    bool end = false;
};

// One stretch of uninterrupted play. Its schedule is fixed when it starts, so the clock thread walks it
// on its own, handing each moment to the main queue; pausing, seeking or a new item stops it and starts
// another.
struct Player::Run {
    std::weak_ptr<Player> player;
    std::shared_ptr<Clock> clock;
    Clock::TimePoint anchorClock;
    double anchorTime = 0;
    double duration = 0;
    std::vector<std::pair<ObserverId, double>> intervals;
    std::atomic<bool> stopped{false};
    std::atomic<Clock::TimerId> pending{0};

    std::optional<Event> next(double after) const {
        const bool ends = std::isfinite(duration);
        double best = std::numeric_limits<double>::infinity();
        for (const auto& [id, interval] : intervals) best = std::min(best, nextMultiple(after, interval));
        if (ends) {
            if (duration <= after + kEpsilon) return std::nullopt;
            best = std::min(best, duration);
        }
        if (!std::isfinite(best)) return std::nullopt;
        Event event{best, {}, ends && std::abs(best - duration) <= kEpsilon};
        for (const auto& [id, interval] : intervals) {
            if (std::abs(nextMultiple(after, interval) - best) <= kEpsilon) event.due.push_back(id);
        }
        return event;
    }

    static void scheduleAfter(const std::shared_ptr<Run>& run, double after) {
        if (run->stopped) return;
        auto event = run->next(after);
        if (!event) return;
        const auto deadline = run->anchorClock + toDuration(event->time - run->anchorTime);
        run->pending = run->clock->schedule(deadline, [run, event = std::move(*event)] {
            if (run->stopped) return;
            DispatchQueue::main()->async([run, event] {
                assertOnMainQueue("Player tick");
                if (auto player = run->player.lock()) player->deliver(run, event);
            });
            if (!event.end) scheduleAfter(run, event.time);
        });
    }

    void stop() {
        stopped = true;
        clock->cancel(pending);
    }
};

std::shared_ptr<Player> Player::make() { return std::shared_ptr<Player>(new Player()); }

Player::~Player() {
    if (run_) run_->stop();
}

PlayerStatus Player::status() const {
    assertOnMainQueue("Player::status");
    return status_;
}

Player::ObserverId Player::addStatusObserver(std::function<void(PlayerStatus)> observer) {
    assertOnMainQueue("Player::addStatusObserver");
    statusObservers_.push_back({nextId_, std::move(observer)});
    return nextId_++;
}

void Player::removeStatusObserver(ObserverId id) {
    assertOnMainQueue("Player::removeStatusObserver");
    std::erase_if(statusObservers_, [id](const StatusObserver& entry) { return entry.id == id; });
}

std::shared_ptr<PlayerItem> Player::currentItem() const {
    assertOnMainQueue("Player::currentItem");
    return item_;
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    assertOnMainQueue("Player::replaceCurrentItem");
    stopRun();
    if (item_) item_->player_.reset();
    item_ = std::move(item);
    anchorTime_ = 0;
    if (item_) item_->player_ = weak_from_this();
    if (item_ && status_ != PlayerStatus::readyToPlay) {
        status_ = PlayerStatus::readyToPlay;
        auto observers = statusObservers_;
        for (const auto& entry : observers) entry.observer(status_);
    }
    startRun();
}

double Player::rate() const {
    assertOnMainQueue("Player::rate");
    return rate_;
}

void Player::play() {
    assertOnMainQueue("Player::play");
    if (rate_ != 0) return;
    if (item_ && anchorTime_ >= duration()) return;
    rate_ = 1;
    startRun();
}

void Player::pause() {
    assertOnMainQueue("Player::pause");
    if (rate_ == 0) return;
    anchorTime_ = currentTime();
    rate_ = 0;
    stopRun();
}

bool Player::isMuted() const {
    assertOnMainQueue("Player::isMuted");
    return muted_;
}

void Player::setMuted(bool muted) {
    assertOnMainQueue("Player::setMuted");
    muted_ = muted;
}

double Player::currentTime() const {
    assertOnMainQueue("Player::currentTime");
    if (!item_ || rate_ == 0 || !run_) return anchorTime_;
    const double played = std::chrono::duration<double>(Clock::now() - anchorClock_).count();
    return std::min(anchorTime_ + played, duration());
}

void Player::seek(double seconds, std::function<void(bool finished)> completion) {
    assertOnMainQueue("Player::seek");
    stopRun();
    // NaN and negative times go to the start; an item with a known length keeps the time within it.
    anchorTime_ = seconds > 0 ? std::min(seconds, duration()) : 0;
    startRun();
    if (completion) DispatchQueue::main()->async([completion = std::move(completion)] { completion(true); });
}

Player::ObserverId Player::addPeriodicTimeObserver(double interval, std::function<void(double time)> block) {
    assertOnMainQueue("Player::addPeriodicTimeObserver");
    // A zero, negative or NaN interval would tick without end.
    if (!(interval >= 0.001)) interval = 0.001;
    timeObservers_.push_back({nextId_, interval, std::move(block)});
    restartRun();
    return nextId_++;
}

void Player::removeTimeObserver(ObserverId id) {
    assertOnMainQueue("Player::removeTimeObserver");
    std::erase_if(timeObservers_, [id](const TimeObserver& entry) { return entry.id == id; });
    restartRun();
}

void Player::itemDurationChanged(const PlayerItem& item) {
    if (item_.get() == &item) restartRun();
}

double Player::duration() const {
    if (!item_) return 0;
    const double length = item_->duration();
    return std::isfinite(length) ? length : std::numeric_limits<double>::infinity();
}

void Player::startRun() {
    if (rate_ == 0 || !item_) return;
    auto run = std::make_shared<Run>();
    run->player = weak_from_this();
    run->clock = Clock::current();
    run->anchorClock = anchorClock_ = run->clock->steadyTime();
    run->anchorTime = anchorTime_;
    run->duration = duration();
    for (const auto& observer : timeObservers_) run->intervals.emplace_back(observer.id, observer.interval);
    run_ = run;
    Run::scheduleAfter(run, anchorTime_);
}

void Player::stopRun() {
    if (run_) run_->stop();
    run_.reset();
}

void Player::restartRun() {
    if (!run_) return;
    anchorTime_ = currentTime();
    stopRun();
    startRun();
}

void Player::deliver(const std::shared_ptr<Run>& run, const Event& event) {
    if (run != run_) return;
    std::vector<std::function<void(double)>> blocks;
    for (ObserverId id : event.due) {
        for (const auto& observer : timeObservers_) {
            if (observer.id == id) blocks.push_back(observer.block);
        }
    }
    // Copies: a block may add or remove observers, pause or seek.
    for (const auto& block : blocks) block(event.time);
    if (!event.end || run != run_) return;
    anchorTime_ = event.time;
    rate_ = 0;
    stopRun();
    NotificationCenter::defaultCenter().post(playerItemDidPlayToEndTimeNotification, item_);
}

}  // namespace orbelan::platform
