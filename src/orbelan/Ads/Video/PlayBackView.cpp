/*
 * Turns taps, player callbacks and volume changes into player commands, button images, label text
 * and tracking events. The controls live in one State owned by the view, touched on the main
 * queue; callbacks that may arrive elsewhere hop there first. Taps enter through togglePlayPause()
 * and toggleMute(), which act on the player, report to the tracker when there is one, and then
 * call the auto-hide hook. make() builds the controls, setPlayer() must come before
 * addObservers(), and the destructor undoes what addObservers() registered.
 */
#include "orbelan/Ads/Video/PlayBackView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "orbelan/VAST/VastTracker.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Player.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ResourceRegistry.h"

namespace orbelan {
namespace {

// The enumerators index the array in controlImage(), so their order and count must match the
// images listed there.
enum class ControlImage { play, pause, audio, noAudio };

// The host application's control images, looked up once.
const std::optional<platform::Image>& controlImage(ControlImage which) {
    // Initialised on the first call and kept for the life of the process, so an image missing at
    // that moment stays empty for later calls too.
    static const std::array<std::optional<platform::Image>, 4> images = [] {
        auto& registry = platform::ResourceRegistry::shared();
        const auto bundle = platform::ResourceBundle::main;
        return std::array<std::optional<platform::Image>, 4>{
            registry.image(bundle, "ic-play"), registry.image(bundle, "ic-pause"), registry.image(bundle, "ic-audio"),
            registry.image(bundle, "ic-no-audio")};
    }();
    return images[static_cast<std::size_t>(which)];
}

// The longest time the label shows: beyond it the hours would no longer fit an int.
constexpr double kMaxPlaybackSeconds = 9999.0 * 3600 + 59 * 60 + 59;

}  // namespace

std::optional<std::string> formatPlaybackTime(double seconds) {
    // This test comes first because converting a NaN or infinite double to int is undefined
    // behaviour, and clamp would let a NaN through.
    if (!std::isfinite(seconds)) return std::nullopt;
    // Clamping to 35,999,999 seconds also keeps the minute count below, at most 599,999, within an
    // int.
    const double s = std::clamp(seconds, 0.0, kMaxPlaybackSeconds);
    const int hours = static_cast<int>(s / 3600);
    // Fractions are cut, not rounded: 3725.9 gives 1 hour, 62 % 60 = 2 minutes and 5 seconds,
    // shown as "1:02:05".
    const int minutes = static_cast<int>(s / 60) % 60;
    const int secs = static_cast<int>(std::fmod(s, 60));
    // The longest text, "9999:59:59", takes 10 characters and a terminator, so it fits with room
    // to spare.
    char text[32];
    if (hours < 1) {
        std::snprintf(text, sizeof text, "%02i:%02i", minutes, secs);
    } else {
        std::snprintf(text, sizeof text, "%i:%02i:%02i", hours, minutes, secs);
    }
    return std::string(text);
}

// The controls are null until buildContent() fills them, which make() does before anyone gets the
// view. Player, tracker and hook may stay empty, so code using them tests first.
struct PlayBackView::State {
    std::shared_ptr<platform::View> contentView GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<platform::Button> playPauseButton GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<platform::Button> audioButton GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<platform::Label> timeRemainingLabel GUARDED_BY(platform::mainQueueRole);
    std::function<void()> pauseAutoHide GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<platform::Player> player GUARDED_BY(platform::mainQueueRole);
    // The strip's own record of the sound, changed only by toggleMute(); it is not read back from
    // the player.
    bool isMuted GUARDED_BY(platform::mainQueueRole) = false;
    // Set when the item ends and cleared only by replay(), so a plain play() leaves it as it was.
    bool isVideoFinished GUARDED_BY(platform::mainQueueRole) = false;
    // Set by the first pause and kept: every later play reports resume.
    bool isPauseBefore GUARDED_BY(platform::mainQueueRole) = false;
    // The ids are empty until addObservers() runs; the destructor needs them to unregister.
    std::optional<platform::Player::ObserverId> statusObserver GUARDED_BY(platform::mainQueueRole);
    std::optional<platform::Player::ObserverId> timeObserver GUARDED_BY(platform::mainQueueRole);
    std::optional<platform::AudioSession::ObserverId> volumeObserver GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<VastTracker> vastTracker GUARDED_BY(platform::mainQueueRole);

    // The image shows what the next tap will do: true, for a stopped player, gives the play
    // symbol, and false gives pause.
    void showPlayImage(bool play) REQUIRES(platform::mainQueueRole) {
        playPauseButton->setImage(controlImage(play ? ControlImage::play : ControlImage::pause));
    }
    // Fires the event for the ad being tracked; nothing once no ad is (skipped, or completed).
    void track(TrackingEventType type) REQUIRES(platform::mainQueueRole) {
        if (!vastTracker) return;
        if (const auto* creative = vastTracker->currentTrackingCreative()) VastTracker::trackEvents({type}, *creative);
    }
    // Through a copy: the hook may replace itself while it runs.
    void callHook() REQUIRES(platform::mainQueueRole) {
        if (auto hook = pauseAutoHide) hook();
    }
};

PlayBackView::PlayBackView(platform::Rect frame) : platform::View(frame), state_(std::make_unique<State>()) {}

// The ids are handed to the player held at this moment, so it has to be the one addObservers()
// registered with. Replacing the player in between would send them to a player that did not issue
// them.
PlayBackView::~PlayBackView() {
    if (state_->player) {
        if (state_->statusObserver) state_->player->removeStatusObserver(*state_->statusObserver);
        if (state_->timeObserver) state_->player->removeTimeObserver(*state_->timeObserver);
    }
    if (state_->volumeObserver) platform::AudioSession::shared().removeOutputVolumeObserver(*state_->volumeObserver);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<PlayBackView> PlayBackView::make(platform::Rect frame) {
    // Plain new, because make_shared cannot reach the private constructor. The content is built
    // afterwards, since shared_from_this() works only once a shared_ptr owns the view.
    std::shared_ptr<PlayBackView> view(new PlayBackView(frame));
    view->buildContent();
    return view;
}

void PlayBackView::buildContent() {
    platform::assertOnMainQueue("PlayBackView::buildContent");
    auto& state = *state_;
    state.contentView = std::make_shared<platform::View>();
    // The frames form one row: buttons from 8 to 52 and 52 to 96, then the label from 104 to 168.
    // The label's top of 12 plus half its height of 20 is 22, the middle of the 44-high buttons.
    state.playPauseButton =
        std::make_shared<platform::Button>(platform::Button::Type::custom, platform::Rect{8, 0, 44, 44});
    state.audioButton =
        std::make_shared<platform::Button>(platform::Button::Type::custom, platform::Rect{52, 0, 44, 44});
    state.timeRemainingLabel = std::make_shared<platform::Label>(platform::Rect{104, 12, 64, 20});
    state.contentView->addSubview(state.playPauseButton);
    state.contentView->addSubview(state.audioButton);
    state.contentView->addSubview(state.timeRemainingLabel);

    // The buttons belong to this view, so a strong pointer in their actions would form a cycle and
    // keep the strip alive for good.
    std::weak_ptr<PlayBackView> weak = std::static_pointer_cast<PlayBackView>(shared_from_this());
    state.playPauseButton->addAction(platform::ControlEvent::touchUpInside, [weak](platform::Control&) {
        if (auto self = weak.lock()) self->togglePlayPause();
    });
    state.audioButton->addAction(platform::ControlEvent::touchUpInside, [weak](platform::Control&) {
        if (auto self = weak.lock()) self->toggleMute();
    });

    // The content starts hidden; the media view shows it once it has given the strip its player.
    addSubview(state.contentView);
    state.contentView->setHidden(true);
    // Without this the view's frame would be turned into constraints of its own, which would
    // conflict with the four edge constraints activated below.
    state.contentView->setTranslatesAutoresizingMaskIntoConstraints(false);
    for (auto [inner, outer] : {std::pair{state.contentView->topAnchor(), topAnchor()},
                                {state.contentView->leftAnchor(), leftAnchor()},
                                {state.contentView->rightAnchor(), rightAnchor()},
                                {state.contentView->bottomAnchor(), bottomAnchor()}}) {
        inner.constraint(outer)->setActive(true);
    }
}

std::shared_ptr<platform::View> PlayBackView::contentView() const {
    platform::assertOnMainQueue("PlayBackView::contentView");
    return state_->contentView;
}

std::shared_ptr<platform::Button> PlayBackView::playPauseButton() const {
    platform::assertOnMainQueue("PlayBackView::playPauseButton");
    return state_->playPauseButton;
}

std::shared_ptr<platform::Button> PlayBackView::audioButton() const {
    platform::assertOnMainQueue("PlayBackView::audioButton");
    return state_->audioButton;
}

std::shared_ptr<platform::Label> PlayBackView::timeRemainingLabel() const {
    platform::assertOnMainQueue("PlayBackView::timeRemainingLabel");
    return state_->timeRemainingLabel;
}

std::shared_ptr<platform::Player> PlayBackView::player() const {
    platform::assertOnMainQueue("PlayBackView::player");
    return state_->player;
}

// Only stores the pointer: observers already registered stay with the earlier player, which is why
// this comes before addObservers().
void PlayBackView::setPlayer(std::shared_ptr<platform::Player> player) {
    platform::assertOnMainQueue("PlayBackView::setPlayer");
    state_->player = std::move(player);
}

std::shared_ptr<VastTracker> PlayBackView::vastTracker() const {
    platform::assertOnMainQueue("PlayBackView::vastTracker");
    return state_->vastTracker;
}

// A null tracker stops the reporting, while the buttons keep driving the player.
void PlayBackView::setVastTracker(std::shared_ptr<VastTracker> tracker) {
    platform::assertOnMainQueue("PlayBackView::setVastTracker");
    state_->vastTracker = std::move(tracker);
}

void PlayBackView::setPauseAutoHidePlayBackClosure(std::function<void()> hook) {
    platform::assertOnMainQueue("PlayBackView::setPauseAutoHidePlayBackClosure");
    state_->pauseAutoHide = std::move(hook);
}

bool PlayBackView::isMuted() const {
    platform::assertOnMainQueue("PlayBackView::isMuted");
    return state_->isMuted;
}

bool PlayBackView::isVideoFinished() const {
    platform::assertOnMainQueue("PlayBackView::isVideoFinished");
    return state_->isVideoFinished;
}

// A second call would overwrite the stored ids, and the destructor could then no longer remove the
// first registrations. Without a player, only the volume and end-of-item observers are added.
void PlayBackView::addObservers() {
    platform::assertOnMainQueue("PlayBackView::addObservers");
    auto& state = *state_;
    std::weak_ptr<PlayBackView> weak = std::static_pointer_cast<PlayBackView>(shared_from_this());
    if (state.player) {
        state.statusObserver = state.player->addStatusObserver([weak](platform::PlayerStatus status) {
            auto self = weak.lock();
            if (!self || status != platform::PlayerStatus::readyToPlay) return;
            platform::assertOnMainQueue("PlayBackView status");
            self->state_->showPlayImage(false);
        });
    }
    // The volume may change on any thread; the hook runs on the main queue.
    state.volumeObserver = platform::AudioSession::shared().addOutputVolumeObserver([weak](double) {
        platform::DispatchQueue::main()->async([weak] {
            platform::assertOnMainQueue("PlayBackView volume");
            if (auto self = weak.lock()) self->state_->callHook();
        });
    });
    if (state.player) {
        // With a 30-second item at 12.5 the label gets 17.5 seconds, shown as "00:17". While the
        // duration is not finite there is no text, and the label keeps what it had.
        state.timeObserver = state.player->addPeriodicTimeObserver(0.5, [weak](double time) {
            auto self = weak.lock();
            if (!self) return;
            platform::assertOnMainQueue("PlayBackView remaining time");
            auto item = self->state_->player->currentItem();
            if (!item) return;
            if (auto text = formatPlaybackTime(item->duration() - time))
                self->state_->timeRemainingLabel->setText(*text);
        });
    }
    // Only the end of this strip's own player's item finishes it, never another player's (the host's content
    // video, say). The notification may come on any thread; the check runs on the main queue.
    platform::NotificationCenter::defaultCenter().addObserver(
        weak, platform::playerItemDidPlayToEndTimeNotification, nullptr, [weak](const platform::Notification& ended) {
            // The item is captured now but compared when the block runs, so an end that arrives
            // after the player has moved to another item is ignored.
            platform::DispatchQueue::main()->async([weak, item = ended.object] {
                platform::assertOnMainQueue("PlayBackView end");
                auto self = weak.lock();
                if (!self || !self->state_->player || !item) return;
                if (self->state_->player->currentItem() == item) self->playerDidFinishPlaying();
            });
        });
}

// The image and the resume event do not depend on a player being set; before the first pause
// nothing is reported.
void PlayBackView::play() {
    platform::assertOnMainQueue("PlayBackView::play");
    auto& state = *state_;
    if (state.player) state.player->play();
    state.showPlayImage(false);
    if (state.isPauseBefore) state.track(TrackingEventType::resume);
}

void PlayBackView::pause() {
    platform::assertOnMainQueue("PlayBackView::pause");
    auto& state = *state_;
    // Raised even without a player or tracker, so the next play() counts as a resume.
    state.isPauseBefore = true;
    if (state.player) state.player->pause();
    state.showPlayImage(true);
    state.track(TrackingEventType::pause);
}

void PlayBackView::replay() {
    platform::assertOnMainQueue("PlayBackView::replay");
    auto& state = *state_;
    // Cleared before the seek finishes: a tap meanwhile, with the rate still 0, goes to play() and
    // does not start a second replay.
    state.isVideoFinished = false;
    if (state.player) {
        std::weak_ptr<PlayBackView> weak = std::static_pointer_cast<PlayBackView>(shared_from_this());
        // Playback starts from the completion, so it cannot begin at the old end position. The
        // seek's result is ignored: the player starts even if the seek did not finish.
        state.player->seek(0, [weak](bool) {
            platform::assertOnMainQueue("PlayBackView replay");
            if (auto self = weak.lock()) self->state_->player->play();
        });
    }
    state.showPlayImage(false);
    state.track(TrackingEventType::resume);
}

void PlayBackView::togglePlayPause() {
    platform::assertOnMainQueue("PlayBackView::togglePlayPause");
    auto& state = *state_;
    if (!state.player) return;
    // The rate is tested before the finished flag, so a player that is running gets paused even if
    // the flag is still set from an earlier end.
    if (state.player->rate() != 0) {
        pause();
    } else if (state.isVideoFinished) {
        replay();
    } else {
        play();
    }
    // Called last, so the hook sees the new state; a tap without a player returns earlier and does
    // not reach it.
    state.callHook();
}

void PlayBackView::toggleMute() {
    platform::assertOnMainQueue("PlayBackView::toggleMute");
    auto& state = *state_;
    // The flag flips even without a player; the player, the image and the report below all take
    // the new value from it.
    state.isMuted = !state.isMuted;
    if (state.player) state.player->setMuted(state.isMuted);
    state.audioButton->setImage(controlImage(state.isMuted ? ControlImage::noAudio : ControlImage::audio));
    // Without an ad being tracked there is nothing to report.
    if (state.vastTracker) (void)state.vastTracker->muted(state.isMuted);
    state.callHook();
}

void PlayBackView::setMuted(bool muted) {
    platform::assertOnMainQueue("PlayBackView::setMuted");
    // Compared with the strip's own flag, not the player's. Two calls with true in a row give one
    // mute report and one hook call.
    if (muted != state_->isMuted) toggleMute();
}

// Only the flag and the image change here: no event is reported and the hook is not called. The
// next tap at rate 0 then leads to replay().
void PlayBackView::playerDidFinishPlaying() {
    platform::assertOnMainQueue("PlayBackView::playerDidFinishPlaying");
    state_->isVideoFinished = true;
    state_->showPlayImage(true);
}

}  // namespace orbelan
