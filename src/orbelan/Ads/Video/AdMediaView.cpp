#include "orbelan/Ads/Video/AdMediaView.h"

#include <utility>

#include "orbelan/Ads/Video/PlayBackView.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/VAST/PlayedCreative.h"
#include "orbelan/VAST/TrackerModel.h"
#include "orbelan/VAST/TrackingRequester.h"
#include "orbelan/VAST/VastClient.h"
#include "orbelan/VAST/VastTracker.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLayer.h"
#include "platform/system/Console.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace orbelan {
namespace {

// The quartile notices of the view's trackers: a console line each. The view holds it; trackers hold it
// weakly, as a tracker holds its delegate.
class QuartileLines final : public VastTrackerDelegate {
public:
    void adFirstQuartile(VastTracker&, const VastAd&) override { platform::Console::writeLine("adFirstQuartile"); }
    void adMidpoint(VastTracker&, const VastAd&) override { platform::Console::writeLine("adMidpoint"); }
    void adThirdQuartile(VastTracker&, const VastAd&) override { platform::Console::writeLine("adThirdpoint"); }
};

// The item of the first media file of the ad's linear creative that plays (the one its tracker tracks);
// null when it has none, or one that is not http or https.
std::shared_ptr<platform::PlayerItem> playableItem(const VastAd& ad) {
    const VastLinearCreative* linear = playedLinear(ad);
    if (!linear) return nullptr;
    const auto& files = linear->files.mediaFiles;
    if (files.empty() || !files.front().url) return nullptr;
    return platform::PlayerItem::make(*files.front().url);
}

// The ad's error URLs (after a wrapper chain, every level's) hear that nothing of it can be played.
void reportUnplayable(const VastAd& ad) {
    std::vector<platform::URL> errors;
    for (const auto& error : ad.errors) errors.push_back(withErrorCode(error, VastErrorCodes::mediaFileNotSupported));
    if (!errors.empty()) track(errors, "ERROR");
}

}  // namespace

struct AdMediaView::State {
    std::shared_ptr<platform::Player> contentPlayer GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<platform::PlayerLayer> playerLayer GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<PlayBackView> playBackView GUARDED_BY(platform::mainQueueRole);
    std::optional<double> duration GUARDED_BY(platform::mainQueueRole);
    std::optional<std::string> video GUARDED_BY(platform::mainQueueRole);
    bool showPlayBack GUARDED_BY(platform::mainQueueRole) = false;
    bool showOnlyRemainingTime GUARDED_BY(platform::mainQueueRole) = false;
    std::shared_ptr<VastTracker> vastTracker GUARDED_BY(platform::mainQueueRole);
    std::function<void(std::optional<double>)> onDuration GUARDED_BY(platform::mainQueueRole);
    std::optional<std::string> vastId GUARDED_BY(platform::mainQueueRole);
    const std::shared_ptr<VastTrackerDelegate> quartileLines = std::make_shared<QuartileLines>();
};

AdMediaView::AdMediaView(platform::Rect frame) : platform::View(frame), state_(std::make_unique<State>()) {}

AdMediaView::~AdMediaView() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<AdMediaView> AdMediaView::make(platform::Rect frame) {
    std::shared_ptr<AdMediaView> view(new AdMediaView(frame));
    view->setupPlayer();
    return view;
}

void AdMediaView::setupPlayer() {
    platform::assertOnMainQueue("AdMediaView::setupPlayer");
    auto& state = *state_;
    state.contentPlayer = platform::Player::make();

    state.playerLayer = std::make_shared<platform::PlayerLayer>(state.contentPlayer);
    state.playerLayer->setFrame(bounds());
    state.playerLayer->setVideoGravity(platform::VideoGravity::resizeAspectFill);
    layer()->addSublayer(state.playerLayer);

    state.playBackView = PlayBackView::make();
    addSubview(state.playBackView);
    state.playBackView->contentView()->setHidden(false);
    state.playBackView->setPlayer(state.contentPlayer);
    state.playBackView->addObservers();

    auto& strip = *state.playBackView;
    strip.setTranslatesAutoresizingMaskIntoConstraints(false);
    platform::LayoutConstraint::activate(
        {strip.bottomAnchor().constraint(bottomAnchor()), strip.trailingAnchor().constraint(trailingAnchor()),
         strip.leadingAnchor().constraint(leadingAnchor()), strip.heightAnchor().constraint(44)});

    // The player's observers hold the view weakly, so that the host dropping the view frees it and its player.
    std::weak_ptr<AdMediaView> weak = std::static_pointer_cast<AdMediaView>(shared_from_this());
    state.contentPlayer->addPeriodicTimeObserver(1.0, [weak](double time) {
        if (auto self = weak.lock()) self->reportProgress(time);
    });
}

std::optional<std::string> AdMediaView::video() const {
    platform::assertOnMainQueue("AdMediaView::video");
    return state_->video;
}

void AdMediaView::setVideo(std::string document) {
    platform::assertOnMainQueue("AdMediaView::setVideo");
    state_->video = document;
    state_->playerLayer->setHidden(false);
    state_->playBackView->setHidden(false);
    std::weak_ptr<AdMediaView> weak = std::static_pointer_cast<AdMediaView>(shared_from_this());
    VastClient(VastClientOptions::forVideoView())
        .parseVastData(std::move(document), std::nullopt,
                       [weak](std::optional<VastModel> model, std::optional<VastError> error) {
                           if (auto self = weak.lock()) self->handleVastResult(model ? &*model : nullptr, error);
                       });
}

void AdMediaView::handleVastResult(const VastModel* model, std::optional<VastError> error) {
    platform::assertOnMainQueue("AdMediaView::handleVastResult");
    if (error) platform::Console::writeLine("Error parser data vast: " + description(*error));
    if (!model) return;
    // The view plays one ad, the first in play order that has a playable media file; a pod is not played
    // through. The ads before it hear that they cannot play; those after it never show and fire nothing.
    TrackerModel ordered(*model);
    const VastAd* played = nullptr;
    std::shared_ptr<platform::PlayerItem> item;
    for (const std::size_t i : ordered.playOrder()) {
        const VastAd& ad = model->ads[i];
        item = playableItem(ad);
        if (item) {
            played = &ad;
            break;
        }
        reportUnplayable(ad);
    }
    // The tracker knows of the played ad alone: it tracks that ad even where it would have picked another
    // one, and an id shared with an ad that did not play (wrapped ads without their own id take the
    // wrapper's) cannot lead it to that ad's tracking.
    // The ordering's copy of the document becomes the tracker's, so that the document is copied once.
    VastModel tracked = std::move(ordered.vastModel);
    if (played) tracked.ads = {*played};
    auto tracker =
        std::make_shared<VastTracker>(std::move(tracked), 0.0, false, std::weak_ptr<VastTrackerDelegate>(), false);
    state_->vastTracker = tracker;
    state_->playBackView->setVastTracker(tracker);
    tracker->setDelegate(state_->quartileLines);
    if (played) startPlayback(*played, std::move(item));
}

void AdMediaView::startPlayback(const VastAd& ad, std::shared_ptr<platform::PlayerItem> item) {
    platform::assertOnMainQueue("AdMediaView::startPlayback");
    auto& state = *state_;
    state.vastId = ad.id;
    state.contentPlayer->replaceCurrentItem(item);

    // Completion listens to this item's end only, never to another player's (the host's own video), and
    // to no earlier item of this view.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this);
    std::weak_ptr<AdMediaView> weak = std::static_pointer_cast<AdMediaView>(shared_from_this());
    center.addObserver(weak, platform::playerItemDidPlayToEndTimeNotification, item,
                       [weak](const platform::Notification&) {
                           // The notification may come on any thread; the tracker is the main queue's.
                           platform::DispatchQueue::main()->async([weak] {
                               if (auto self = weak.lock()) self->videoEnded();
                           });
                       });

    auto& tracker = *state.vastTracker;
    (void)tracker.trackAdStart(state.vastId.value_or(""));
    (void)tracker.trackViewability(VastViewableImpressionType::viewable);
    if (const auto* creative = tracker.currentTrackingCreative()) {
        VastTracker::trackEvents({TrackingEventType::imp}, *creative);
    }
    state.playBackView->play();
    // Every ad starts muted: set, not toggled, so that a second ad does not turn the sound on.
    state.playBackView->setMuted(true);
    // A copy: the host's callback may replace itself while it runs.
    if (auto report = state.onDuration) report(tracker.duration());
}

void AdMediaView::videoEnded() {
    platform::assertOnMainQueue("AdMediaView::videoEnded");
    // Refused before the third quartile and after an earlier completion; nothing to do then.
    if (state_->vastTracker) (void)state_->vastTracker->trackAdComplete();
}

void AdMediaView::reportProgress(double time) {
    platform::assertOnMainQueue("AdMediaView::reportProgress");
    auto item = state_->contentPlayer->currentItem();
    if (!item || !state_->vastTracker) return;
    const double length = item->duration();
    // The tracker hears the quartile boundaries passed, never the player's own time; an unknown length
    // (NaN) passes none.
    for (double part : {0.25, 0.5, 0.75}) {
        if (time >= part * length) (void)state_->vastTracker->updateProgress(part * length);
    }
}

void AdMediaView::layoutSubviews() {
    platform::assertOnMainQueue("AdMediaView::layoutSubviews");
    state_->playerLayer->setFrame(bounds());
    platform::View::layoutSubviews();
}

bool AdMediaView::showPlayBack() const {
    platform::assertOnMainQueue("AdMediaView::showPlayBack");
    return state_->showPlayBack;
}

void AdMediaView::setShowPlayBack(bool show) {
    platform::assertOnMainQueue("AdMediaView::setShowPlayBack");
    state_->showPlayBack = show;
    state_->playBackView->setHidden(!show);
}

bool AdMediaView::showOnlyRemainingTime() const {
    platform::assertOnMainQueue("AdMediaView::showOnlyRemainingTime");
    return state_->showOnlyRemainingTime;
}

void AdMediaView::setShowOnlyRemainingTime(bool only) {
    platform::assertOnMainQueue("AdMediaView::setShowOnlyRemainingTime");
    state_->showOnlyRemainingTime = only;
    auto& strip = *state_->playBackView;
    strip.setHidden(!only);
    strip.timeRemainingLabel()->setHidden(!only);
    strip.playPauseButton()->setHidden(only);
    strip.audioButton()->setHidden(only);
}

std::optional<double> AdMediaView::duration() const {
    platform::assertOnMainQueue("AdMediaView::duration");
    return state_->duration;
}

void AdMediaView::setDuration(std::optional<double> duration) {
    platform::assertOnMainQueue("AdMediaView::setDuration");
    state_->duration = duration;
}

std::function<void(std::optional<double>)> AdMediaView::onDuration() const {
    platform::assertOnMainQueue("AdMediaView::onDuration");
    return state_->onDuration;
}

void AdMediaView::setOnDuration(std::function<void(std::optional<double>)> callback) {
    platform::assertOnMainQueue("AdMediaView::setOnDuration");
    state_->onDuration = std::move(callback);
}

std::optional<double> AdMediaView::currentTime() const {
    platform::assertOnMainQueue("AdMediaView::currentTime");
    if (!state_->contentPlayer->currentItem()) return std::nullopt;
    return state_->contentPlayer->currentTime();
}

std::optional<std::string> AdMediaView::vastId() const {
    platform::assertOnMainQueue("AdMediaView::vastId");
    return state_->vastId;
}

std::shared_ptr<platform::Player> AdMediaView::contentPlayer() const {
    platform::assertOnMainQueue("AdMediaView::contentPlayer");
    return state_->contentPlayer;
}

std::shared_ptr<platform::PlayerLayer> AdMediaView::playerLayer() const {
    platform::assertOnMainQueue("AdMediaView::playerLayer");
    return state_->playerLayer;
}

std::shared_ptr<PlayBackView> AdMediaView::playBackView() const {
    platform::assertOnMainQueue("AdMediaView::playBackView");
    return state_->playBackView;
}

std::shared_ptr<VastTracker> AdMediaView::vastTracker() const {
    platform::assertOnMainQueue("AdMediaView::vastTracker");
    return state_->vastTracker;
}

}  // namespace orbelan
