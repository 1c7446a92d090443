/*
 * Keeps the state of one native ad container view and turns loader answers, app calls and taps
 * into tracker pings, delegate events and an opened link. Both a loaded ad and one set by the app
 * go through applyNativeAd, which replaces the link, request id, trackers and viewable URL that
 * later pings and taps read. A tap works from that stored state, so it has no link to follow until
 * an ad has been applied. The ad state, outlets and callbacks share one State struct that belongs
 * to the main queue. The view must be owned by a std::shared_ptr before the tap recogniser, a
 * media view or a load is set up, since each takes a weak reference through shared_from_this.
 */
#include "orbelan/Ads/Native/NativeAdView.h"

#include <array>
#include <utility>

#include "orbelan/Ads/Native/NativeAdLoader.h"
#include "orbelan/Networking/AdController.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace orbelan {
namespace {

// Must equal the number of LabelOutlet enumerators, as their values index the labels array: title
// is 0 and displayUrl is 12. A new outlet needs this raised too, or its index runs past the end.
constexpr std::size_t kLabelOutlets = 13;
// Pings of one kind (impression trackers, click trackers) that one apply or one tap sends at most: a
// markup may list any number, and each ping costs a request.
constexpr std::size_t kMaxPingsPerKind = 32;

// Hands the loader's answers to the view while it exists; the loader holds this, not the view.
class LoaderReceiver final : public NativeAdLoaderDelegate {
public:
    explicit LoaderReceiver(std::weak_ptr<NativeAdView> view) : view_(std::move(view)) {}
    void nativeAdLoader(std::int64_t, const std::shared_ptr<NativeAd>& ad) override {
        // An answer that comes after the view is gone is dropped here; the lock also keeps the
        // view alive until handleLoaded returns.
        if (auto view = view_.lock()) view->handleLoaded(ad);
    }
    void nativeAdLoader(std::int64_t, const OrbelanSDKError& error) override {
        if (auto view = view_.lock()) view->handleFailed(error);
    }

private:
    std::weak_ptr<NativeAdView> view_;
};

// The URL of text when the application can open it.
std::optional<platform::URL> openable(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto url = platform::URL::parse(*text);
    auto application = platform::Application::shared();
    // Text that is absent, does not parse or has no application to open it gives the same empty
    // result, so onClicked needs a single test before it tries the fallback.
    if (!url || !application || !application->canOpenURL(*url)) return std::nullopt;
    return url;
}

}  // namespace

// The last return stands for Clicked without testing for it, so an alternative added to the
// variant would be named AD_CLICKED until it gets its own branch.
NativeAdView::NativeAdEvent::EventData NativeAdView::NativeAdEvent::data() const {
    if (std::holds_alternative<Loaded>(value_)) return {"AD_LOADED", std::nullopt};
    if (const auto* failed = std::get_if<Failed>(&value_)) return {"AD_FAILED_TO_LOAD", failed->message};
    if (const auto* asset = std::get_if<AssetFailed>(&value_)) return {"AD_FAILED_TO_LOAD_ASSET", asset->message};
    return {"AD_CLICKED", std::nullopt};
}

std::optional<NativeAdView::NativeAdEvent::MediaContentData> NativeAdView::NativeAdEvent::mediaContent() const {
    if (const auto* loaded = std::get_if<Loaded>(&value_)) return loaded->content;
    return std::nullopt;
}

// Outlets are weak because the view hierarchy keeps them; the delegate and the app's ad are
// strong. A delegate that itself owns this view strongly would therefore form a cycle until
// setDelegate replaces it.
struct NativeAdView::State {
    std::optional<Link> link GUARDED_BY(platform::mainQueueRole);
    std::optional<std::vector<EventTracker>> eventTrackers GUARDED_BY(platform::mainQueueRole);
    std::optional<std::string> viewable GUARDED_BY(platform::mainQueueRole);
    std::optional<std::string> requestId GUARDED_BY(platform::mainQueueRole);
    std::weak_ptr<platform::ImageView> iconImage GUARDED_BY(platform::mainQueueRole);
    std::weak_ptr<platform::ImageView> mainImage GUARDED_BY(platform::mainQueueRole);
    std::array<std::weak_ptr<platform::Label>, kLabelOutlets> labels GUARDED_BY(platform::mainQueueRole);
    std::weak_ptr<AdMediaView> mediaView GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<NativeAdViewDelegate> delegate GUARDED_BY(platform::mainQueueRole);
    std::function<void(const std::string&)> onAdClickAction GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<NativeAd> nativeAd GUARDED_BY(platform::mainQueueRole);
};

NativeAdView::NativeAdView(platform::Rect frame) : platform::View(frame), state_(std::make_unique<State>()) {}

NativeAdView::~NativeAdView() = default;

std::shared_ptr<NativeAdView> NativeAdView::make(platform::Rect frame) {
    std::shared_ptr<NativeAdView> view(new NativeAdView(frame));
    // Cannot move into the constructor: shared_from_this works only once a shared_ptr owns the
    // view.
    view->installTapRecognizer();
    return view;
}

void NativeAdView::installTapRecognizer() {
    // The view keeps the recogniser and the recogniser keeps this handler, so a strong capture
    // would keep the view alive for good.
    std::weak_ptr<NativeAdView> weak = std::static_pointer_cast<NativeAdView>(shared_from_this());
    addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>([weak](platform::TapGestureRecognizer&) {
        if (auto view = weak.lock()) view->onClicked();
    }));
}

std::optional<std::string> NativeAdView::viewable() const {
    platform::assertOnMainQueue("NativeAdView::viewable");
    return state_->viewable;
}

void NativeAdView::setViewable(std::optional<std::string> viewable) {
    platform::assertOnMainQueue("NativeAdView::setViewable");
    state_->viewable = std::move(viewable);
}

// Shared by the outlet setters. Null adds nothing, so setting an outlet to null just empties the
// reference.
void NativeAdView::adopt(const std::shared_ptr<platform::View>& view) {
    if (view) addSubview(view);
}

std::shared_ptr<platform::ImageView> NativeAdView::iconImage() const {
    platform::assertOnMainQueue("NativeAdView::iconImage");
    return state_->iconImage.lock();
}

void NativeAdView::setIconImage(const std::shared_ptr<platform::ImageView>& view) {
    platform::assertOnMainQueue("NativeAdView::setIconImage");
    state_->iconImage = view;
    adopt(view);
}

std::shared_ptr<platform::ImageView> NativeAdView::mainImage() const {
    platform::assertOnMainQueue("NativeAdView::mainImage");
    return state_->mainImage.lock();
}

void NativeAdView::setMainImage(const std::shared_ptr<platform::ImageView>& view) {
    platform::assertOnMainQueue("NativeAdView::setMainImage");
    state_->mainImage = view;
    adopt(view);
}

std::shared_ptr<platform::Label> NativeAdView::label(LabelOutlet outlet) const {
    platform::assertOnMainQueue("NativeAdView::label");
    // Empty when the outlet was never set or its label has since been destroyed.
    return state_->labels[static_cast<std::size_t>(outlet)].lock();
}

void NativeAdView::setLabel(LabelOutlet outlet, const std::shared_ptr<platform::Label>& view) {
    platform::assertOnMainQueue("NativeAdView::setLabel");
    state_->labels[static_cast<std::size_t>(outlet)] = view;
    adopt(view);
}

std::shared_ptr<AdMediaView> NativeAdView::mediaView() const {
    platform::assertOnMainQueue("NativeAdView::mediaView");
    return state_->mediaView.lock();
}

void NativeAdView::attachMediaView(const std::shared_ptr<AdMediaView>& view) {
    platform::assertOnMainQueue("NativeAdView::attachMediaView");
    state_->mediaView = view;
    adopt(view);
    if (!view) return;
    // Held weakly: the media view is the native-ad view's subview, and the callback must not keep its owner.
    std::weak_ptr<NativeAdView> weak = std::static_pointer_cast<NativeAdView>(shared_from_this());
    // Takes the media view's single onDuration slot, replacing a callback the app put there
    // before. AdMediaView reports the length when playback starts but does not store it itself, so
    // the setDuration call below is what makes its duration() return it.
    view->setOnDuration([weak](std::optional<double> duration) {
        auto self = weak.lock();
        if (!self) return;
        if (auto media = self->mediaView()) media->setDuration(duration);
        if (auto receiver = self->delegate()) receiver->onNativeViewDidAdVideoLoadedSucess(*self);
    });
}

std::shared_ptr<NativeAdViewDelegate> NativeAdView::delegate() const {
    platform::assertOnMainQueue("NativeAdView::delegate");
    return state_->delegate;
}

void NativeAdView::setDelegate(std::shared_ptr<NativeAdViewDelegate> delegate) {
    platform::assertOnMainQueue("NativeAdView::setDelegate");
    state_->delegate = std::move(delegate);
}

std::function<void(const std::string&)> NativeAdView::onAdClickAction() const {
    platform::assertOnMainQueue("NativeAdView::onAdClickAction");
    return state_->onAdClickAction;
}

void NativeAdView::setOnAdClickAction(std::function<void(const std::string&)> action) {
    platform::assertOnMainQueue("NativeAdView::setOnAdClickAction");
    state_->onAdClickAction = std::move(action);
}

std::shared_ptr<NativeAd> NativeAdView::nativeAd() const {
    platform::assertOnMainQueue("NativeAdView::nativeAd");
    return state_->nativeAd;
}

void NativeAdView::setNativeAd(std::shared_ptr<NativeAd> ad) {
    platform::assertOnMainQueue("NativeAdView::setNativeAd");
    state_->nativeAd = ad;
    // Applying pings the trackers, so setting the same ad twice pings twice. Null changes only the
    // stored ad and leaves the applied link and trackers as they were.
    if (ad) applyNativeAd(*ad);
}

double NativeAdView::cornerRadius() const { return layer()->cornerRadius(); }

void NativeAdView::setCornerRadius(double radius) {
    layer()->setCornerRadius(radius);
    // Rounded corners cut off subviews only when the layer masks: a radius of 8 turns clipping on,
    // and 0 turns it off again.
    layer()->setMasksToBounds(radius > 0);
}

double NativeAdView::borderWidth() const { return layer()->borderWidth(); }

void NativeAdView::setBorderWidth(double width) { layer()->setBorderWidth(width); }

std::optional<platform::Color> NativeAdView::borderColor() const { return layer()->borderColor(); }

void NativeAdView::setBorderColor(std::optional<platform::Color> color) { layer()->setBorderColor(color); }

void NativeAdView::loadAd(std::int64_t adUnitID, const AdRequest& adRequest) {
    auto loader = NativeAdLoader::make(adUnitID);
    loader->setDelegate(std::make_shared<LoaderReceiver>(std::static_pointer_cast<NativeAdView>(shared_from_this())));
    loader->loadNativeAd(adRequest);
}

void NativeAdView::handleLoaded(const std::shared_ptr<NativeAd>& ad) {
    platform::assertOnMainQueue("NativeAdView::handleLoaded");
    // Applied before the delegate hears, so a delegate that reads viewable() or triggers a tap
    // during the event already gets the new ad. The ad must not be null. It is not stored as
    // nativeAd(), which returns only what the app set.
    applyNativeAd(*ad);
    if (auto receiver = delegate()) {
        receiver->onNativeAdViewEvent(
            *this, NativeAdEvent::adLoaded({ad->iconImageMetadata(), ad->mainImageMetadata(), ad->videoVastTag()}));
    }
}

void NativeAdView::handleFailed(const OrbelanSDKError& error) {
    // Leaves the state of an earlier ad untouched, so that ad's link still answers taps after a
    // failed reload.
    platform::assertOnMainQueue("NativeAdView::handleFailed");
    if (auto receiver = delegate()) {
        receiver->onNativeAdViewEvent(
            *this, NativeAdEvent::adFailedToLoad(error.errorDescription().value_or("Unknown Error")));
    }
}

void NativeAdView::applyNativeAd(const NativeAd& ad) {
    platform::assertOnMainQueue("NativeAdView::applyNativeAd");
    // Absent values are copied as well, so nothing of the previous ad remains mixed with the new
    // one.
    state_->link = ad.link();
    state_->requestId = ad.requestId();
    state_->eventTrackers = ad.eventTrackers();
    state_->viewable = ad.viewable();
    // A present but empty list still reaches performTrackers, and with it the viewable ping;
    // without a list neither kind is sent here.
    if (state_->eventTrackers) performTrackers();
}

void NativeAdView::performTrackers() {
    platform::assertOnMainQueue("NativeAdView::performTrackers");
    const auto& requestId = state_->requestId;
    if (state_->eventTrackers && requestId) {
        // Every image impression tracker, not only the first, up to the cap.
        std::size_t pinged = 0;
        for (const auto& tracker : *state_->eventTrackers) {
            if (tracker.eventType != EventTracker::EventType::impression ||
                tracker.method != EventTracker::EventMethod::image || !tracker.url) {
                continue;
            }
            // Counted after the filter, so skipped trackers do not use up the cap. The first 32
            // matches see 0 to 31 and are pinged; the 33rd sees 32 and ends the loop.
            if (pinged++ == kMaxPingsPerKind) break;
            AdController::shared()->performTracker(*tracker.url, *requestId, AdTrackerType::rendered);
        }
    }
    // Outside the impression cap: the viewable URL is pinged even when 32 impressions went out.
    if (state_->viewable && requestId) {
        AdController::shared()->performTracker(*state_->viewable, *requestId, AdTrackerType::viewable);
    }
}

void NativeAdView::onClicked() {
    platform::assertOnMainQueue("NativeAdView::onClicked");
    // Comes before the link check, so the delegate hears of a tap even with no ad applied. It may
    // also set another ad here, and the link read below is then the new one.
    if (auto receiver = delegate()) receiver->onNativeAdViewEvent(*this, NativeAdEvent::adClicked());
    if (!state_->link) return;
    // A copy, so the calls below keep working on one link even if one of them leads to another ad
    // being applied.
    const Link link = *state_->link;
    // Without a request id the click pings are skipped, but the link is still followed.
    if (link.clickTrackers && state_->requestId) {
        std::size_t pinged = 0;
        for (const auto& tracker : *link.clickTrackers) {
            // Tested before counting, so empty entries do not use up the cap.
            if (tracker.empty()) continue;
            if (pinged++ == kMaxPingsPerKind) break;
            AdController::shared()->performTracker(tracker, *state_->requestId, AdTrackerType::clicked);
        }
    }
    // Text and target must stay a pair: if the link cannot be opened but the fallback can, both
    // switch to the fallback. If neither can, the tap ends here and onAdClickAction is not called.
    auto target = openable(link.url);
    std::string text = link.url;
    if (!target) {
        target = openable(link.fallbackURL);
        if (!target) return;
        // The dereference relies on openable, which returns a URL only for text that is present.
        text = *link.fallbackURL;
    }
    // Calls a copy, so the action may replace or clear itself through setOnAdClickAction while it
    // runs.
    if (auto action = onAdClickAction()) {
        action(text);
        return;
    }
    if (auto application = platform::Application::shared()) application->open(*target);
}

void NativeAdView::didPlayedVideoSucess(const std::any& object) {
    platform::assertOnMainQueue("NativeAdView::didPlayedVideoSucess");
    std::optional<double> duration;
    // The pointer form of any_cast gives null on a mismatch instead of throwing, and it matches
    // exact types only. An int 15 becomes 15.0, while a float 15 matches none of the three and
    // leaves the duration empty.
    if (const auto* seconds = std::any_cast<double>(&object)) duration = *seconds;
    if (const auto* seconds = std::any_cast<int>(&object)) duration = *seconds;
    if (const auto* seconds = std::any_cast<std::int64_t>(&object)) duration = double(*seconds);
    // An empty duration is passed on too and clears the earlier length. The delegate is told in
    // either case, even with no media view attached.
    if (auto media = mediaView()) media->setDuration(duration);
    if (auto receiver = delegate()) receiver->onNativeViewDidAdVideoLoadedSucess(*this);
}

}  // namespace orbelan
