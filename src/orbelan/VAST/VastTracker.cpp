/*
 * Turns player time and user actions into batches of tracking URLs for one linear ad at a time.
 * trackAdStart builds a TrackingCreative for a selected ad and stores it as the current one;
 * updateProgress marks progress events and quartiles on it as they fire; trackAdComplete, which
 * needs the third quartile marked, drops it and adds its duration to the accumulated time. Action
 * methods such as muted and clicked read the same creative and return an error while there is
 * none. Delegate calls can re-enter the tracker, so marks are set before them.
 */
#include "orbelan/VAST/VastTracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "orbelan/VAST/PlayedCreative.h"
#include "orbelan/VAST/TrackingRequester.h"

namespace orbelan {
namespace {

constexpr const char* kNoCurrentCreative = "Unable to find current creative to track";
constexpr const char* kNoViewableImpression = "Unable to find viewableImpression to track";

using platform::Unexpected;

// Changes only the ASCII letters a to z, so the result does not depend on the locale and other
// bytes pass through: "midpoint" gives "MIDPOINT". Used for the labels handed to track.
std::string upperCased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool hasLinearCreative(const VastAd& ad) {
    return std::any_of(ad.creatives.begin(), ad.creatives.end(),
                       [](const VastCreative& creative) { return creative.linear.has_value(); });
}

std::vector<platform::URL> impressionURLs(const VastAd& ad) {
    std::vector<platform::URL> urls;
    for (const auto& impression : ad.impressions) {
        if (impression.url) urls.push_back(*impression.url);
    }
    return urls;
}

// Keeps document order and duplicates. Clicks of the right type that carry no URL are left out, so
// the result may be empty.
std::vector<platform::URL> clickURLs(const VastLinearCreative& creative, ClickType type) {
    std::vector<platform::URL> urls;
    for (const auto& click : creative.videoClicks) {
        if (click.type == type && click.url) urls.push_back(*click.url);
    }
    return urls;
}

// A progress event is due once the time reaches its offset: a fraction of the duration when the offset
// lies strictly between 0 and 1, seconds otherwise; an event without offset is due at once.
bool isDue(const VastTrackingEvent& event, double time, double duration) {
    if (!event.offset) return true;
    double offset = *event.offset;
    // With a duration of 40, an offset of 0.25 is due at 10 seconds, while an offset of 5 is due
    // at 5 seconds whatever the duration.
    double threshold = offset > 0 && offset < 1 ? offset * duration : offset;
    return time >= threshold;
}

// An event without a URL is never picked, so it is never marked as tracked either.
bool isUnfiredProgress(const VastTrackingEvent& event) {
    return event.type == TrackingEventType::progress && !event.tracked && event.url.has_value();
}

}  // namespace

// vastAds_ is computed from trackerModel_, which works because the class declares trackerModel_
// first and members are initialised in declaration order. Keep that order when adding or moving
// members.
VastTracker::VastTracker(VastModel vastModel, double startTime, bool /*supportAdBuffets*/,
                         std::weak_ptr<VastTrackerDelegate> delegate, bool trackProgressCumulatively)
    : delegate_(std::move(delegate)),
      trackerModel_(std::move(vastModel)),
      startTime_(startTime),
      vastAds_(makeVastAds(trackerModel_)),
      trackProgressCumulatively_(trackProgressCumulatively) {
    trackingStatus_ = TrackingStatus::tracking;
}

std::vector<VastAd> VastTracker::makeVastAds(const TrackerModel& trackerModel) {
    return trackerModel.adsToTrack(hasLinearCreative);
}

// Searches only the ads selected at construction. An unknown id, an ad with no linear creative to
// play and an ad whose sequence is zero or negative all give noAdFound; a missing duration has its
// own error, since the quartiles cannot be computed without it.
platform::Expected<TrackingCreative, TrackAdStartError> VastTracker::makeTrackingCreative(
    const std::string& adId) const {
    auto ad = std::find_if(vastAds_.begin(), vastAds_.end(), [&](const VastAd& each) { return each.id == adId; });
    // The creative that plays, the same one the player takes its media from.
    const VastLinearCreative* played = ad == vastAds_.end() ? nullptr : playedLinear(*ad);
    if (!played || (ad->sequence && *ad->sequence <= 0)) {
        return Unexpected(TrackAdStartError(TrackingError::noAdFound(adId)));
    }
    const VastLinearCreative& linear = *played;
    if (!linear.duration) return Unexpected(TrackAdStartError(TrackingCreativeError::noDurationInVastLinearCreative));
    double d = *linear.duration;
    // The quartile marks are absolute seconds into the ad: a duration of 40 gives 10, 20, 30 and
    // 40. The three flags start false, so a newly built creative can report each quartile again.
    TrackingCreative creative{linear, *ad, d * 0.25, d * 0.5, d * 0.75, d, false, false, false};
    return creative;
}

std::vector<TrackingCreative> VastTracker::makeTrackingCreatives(const std::vector<std::string>& adIds) const {
    std::vector<TrackingCreative> creatives;
    for (const auto& id : adIds) {
        auto creative = makeTrackingCreative(id);
        // Ids that cannot be built are dropped silently, so the result can be shorter than adIds
        // and positions need not match.
        if (creative) creatives.push_back(std::move(creative).value());
    }
    return creatives;
}

std::optional<double> VastTracker::duration() const {
    // With no selected ads the lookup runs on an empty id in an empty list, fails, and so yields
    // no duration.
    auto creative = makeTrackingCreative(vastAds_.empty() ? std::string() : vastAds_.front().id);
    if (!creative) return std::nullopt;
    return creative->duration;
}

// Ignores the tracked marks, so each call sends the matching URLs again; firing once is up to the
// caller. track is called for each type even when no URL matched.
void VastTracker::trackEvents(const std::vector<TrackingEventType>& types, const TrackingCreative& creative) {
    for (TrackingEventType type : types) {
        std::vector<platform::URL> urls;
        for (const auto& event : creative.creative.trackingEvents) {
            if (event.type == type && event.url) urls.push_back(*event.url);
        }
        track(urls, upperCased(toRaw(type)));
    }
}

platform::Expected<void, TrackAdStartError> VastTracker::trackAdStart(const std::string& adId) {
    auto creative = makeTrackingCreative(adId);
    // A failed start returns before any member is touched, so the ad tracked until then stays
    // current.
    if (!creative) return Unexpected(std::move(creative).error());
    // A new object is made even when the same ad is started again. Its marks are fresh, and
    // updateProgress can tell from the changed pointer that the ad was replaced.
    currentTrackingCreative_ = std::make_shared<TrackingCreative>(std::move(creative).value());
    // Held locally: a hook that starts another ad must not pull this one away mid-way.
    auto current = currentTrackingCreative_;
    track(impressionURLs(current->vastAd), "IMPRESSIONS");
    trackEvents({TrackingEventType::start, TrackingEventType::creativeView}, *current);
    trackingStatus_ = TrackingStatus::tracking;
    return {};
}

double VastTracker::elapsedTime() const {
    if (!trackProgressCumulatively_) return currentTime_ - startTime_;
    // In a pod the player time includes the earlier ads, so their durations are taken off. With a
    // start time of 0, 30 seconds completed and the player at 37.8, the result is 7. Rounding down
    // to whole seconds happens only in this mode, and a time before the ad's own start counts as
    // 0.
    double elapsed = std::floor(currentTime_ - startTime_ - completedAdAccumulatedDuration_);
    return elapsed < 0 ? 0 : elapsed;
}

VastTracker::Expected<void> VastTracker::updateProgress(double time) {
    // Checked before the time is stored, so a refused tick leaves currentTime_ and the status as
    // they were.
    if (auto refusal = progressRefusal(trackingStatus_)) return Unexpected(std::move(*refusal));
    currentTime_ = time;
    trackingStatus_ = TrackingStatus::tracking;
    if (!currentTrackingCreative_) {
        trackingStatus_ = TrackingStatus::errored;
        return Unexpected(TrackingError::internalError(kNoCurrentCreative));
    }
    // Works on the stored creative in place; the local reference keeps it alive if a delegate replaces it.
    const std::shared_ptr<TrackingCreative> c = currentTrackingCreative_;

    // Progress events are marked by their position, so that each fires once even when several events
    // (of any type) share its URL. Nothing is allocated unless one is due.
    std::vector<platform::URL> due;
    for (auto& event : c->creative.trackingEvents) {
        if (isUnfiredProgress(event) && isDue(event, time, c->duration)) {
            // Marked before the request goes out, and the batch is sent only after the loop, so a
            // nested tick could neither repeat the event nor disturb this iteration.
            event.tracked = true;
            due.push_back(*event.url);
        }
    }
    if (!due.empty()) track(due, "PROGRESS");

    // One row per quartile: the window's two ends, the flag that it has fired, the event to send
    // and the delegate method to call. Member pointers let one loop serve all three.
    struct Quartile {
        double TrackingCreative::*from;
        double TrackingCreative::*to;
        bool TrackingCreative::*tracked;
        TrackingEventType type;
        void (VastTrackerDelegate::*notice)(VastTracker&, const VastAd&);
    };
    static constexpr Quartile kQuartiles[] = {
        {&TrackingCreative::firstQuartile, &TrackingCreative::midpoint, &TrackingCreative::trackedFirstQuartile,
         TrackingEventType::firstQuartile, &VastTrackerDelegate::adFirstQuartile},
        {&TrackingCreative::midpoint, &TrackingCreative::thirdQuartile, &TrackingCreative::trackedMidpoint,
         TrackingEventType::midpoint, &VastTrackerDelegate::adMidpoint},
        {&TrackingCreative::thirdQuartile, &TrackingCreative::duration, &TrackingCreative::trackedThirdQuartile,
         TrackingEventType::thirdQuartile, &VastTrackerDelegate::adThirdQuartile},
    };
    TrackingCreative& creative = *c;
    for (const Quartile& quartile : kQuartiles) {
        // Computed anew for each row, because a delegate called in the previous round may have
        // changed the player time or, through trackSkippedAds, the accumulated duration.
        double e = elapsedTime();
        // The end is exclusive: once the elapsed time equals the duration no quartile fires.
        // Written as a negation, the test also ends the tick when the time is not a number.
        if (!(creative.duration > e && currentTime_ >= startTime_)) return {};
        // Both window ends are inclusive. For a duration of 40, a first tick at 20 fires the first
        // quartile and then the midpoint, while a jump from 5 to 32 fires the third quartile
        // alone.
        if (creative.*quartile.from <= e && e <= creative.*quartile.to && !(creative.*quartile.tracked)) {
            // Set before the requests and the notice, so a delegate that calls updateProgress from
            // inside its notice does not get the same quartile twice.
            creative.*quartile.tracked = true;
            trackEvents({quartile.type}, creative);
            if (auto receiver = delegate_.lock()) ((*receiver).*quartile.notice)(*this, creative.vastAd);
            // A delegate that started or completed an ad has moved the tracker on; this tick is over.
            if (currentTrackingCreative_ != c) return {};
        }
    }
    return {};
}

VastTracker::Expected<void> VastTracker::trackAdComplete() {
    // Both cases give the same error: no current ad, or one whose third quartile has not fired.
    if (!currentTrackingCreative_ || !currentTrackingCreative_->trackedThirdQuartile) {
        return Unexpected(TrackingError::internalError(kNoCurrentCreative));
    }
    // The creative is taken out and its time added before complete is sent, so the tracker already
    // has no current ad by then. The full duration counts, not the time played: a 30 second ad
    // completed at 29.6 adds 30.
    auto completed = std::move(currentTrackingCreative_);
    currentTrackingCreative_.reset();
    completedAdAccumulatedDuration_ += completed->duration;
    trackEvents({TrackingEventType::complete}, *completed);
    return {};
}

// Common path of the player actions below. It keeps no record of what was sent, so calling
// muted(true) twice fires mute twice.
VastTracker::Expected<void> VastTracker::trackEvent(std::initializer_list<TrackingEventType> types) {
    if (!currentTrackingCreative_) return Unexpected(TrackingError::internalError(kNoCurrentCreative));
    auto current = currentTrackingCreative_;
    trackEvents(types, *current);
    return {};
}

VastTracker::Expected<void> VastTracker::muted(bool muted) {
    return trackEvent({muted ? TrackingEventType::mute : TrackingEventType::unmute});
}
VastTracker::Expected<void> VastTracker::played() { return trackEvent({TrackingEventType::resume}); }
VastTracker::Expected<void> VastTracker::paused() { return trackEvent({TrackingEventType::pause}); }
VastTracker::Expected<void> VastTracker::rewind() { return trackEvent({TrackingEventType::rewind}); }
VastTracker::Expected<void> VastTracker::fullscreen(bool fullscreen) {
    if (fullscreen) return trackEvent({TrackingEventType::fullscreen, TrackingEventType::playerExpand});
    return trackEvent({TrackingEventType::exitFullscreen, TrackingEventType::playerCollapse});
}
VastTracker::Expected<void> VastTracker::acceptedLinearInvitation() {
    return trackEvent({TrackingEventType::acceptInvitationLinear});
}
VastTracker::Expected<void> VastTracker::closed() { return trackEvent({TrackingEventType::closeLinear}); }
VastTracker::Expected<void> VastTracker::impThirdPartyTracking() { return trackEvent({TrackingEventType::imp}); }

VastTracker::Expected<void> VastTracker::trackViewability(VastViewableImpressionType type) {
    // An ad without viewable-impression data gives the same error as having no current ad.
    if (!currentTrackingCreative_ || !currentTrackingCreative_->vastAd.viewableImpression) {
        return Unexpected(TrackingError::internalError(kNoViewableImpression));
    }
    auto urls = currentTrackingCreative_->vastAd.viewableImpression->urls(type);
    track(urls, "VIEWABLE IMPRESSION " + upperCased(toRaw(type)));
    return {};
}

VastTracker::Expected<std::optional<platform::URL>> VastTracker::clicked() {
    if (!currentTrackingCreative_) return Unexpected(TrackingError::unableToProvideCreativeClickThroughUrls());
    const auto current = currentTrackingCreative_;
    track(clickURLs(current->creative, ClickType::clickTracking), "CLICK TRACKING");
    const auto& clicks = current->creative.videoClicks;
    auto through = std::find_if(clicks.begin(), clicks.end(),
                                [](const VastVideoClick& click) { return click.type == ClickType::clickThrough; });
    // The first clickThrough entry alone decides the result. An empty result is still a success,
    // and the click tracking has been sent by then.
    return through == clicks.end() ? std::optional<platform::URL>() : through->url;
}

VastTracker::Expected<std::vector<platform::URL>> VastTracker::clickedWithCustomAction() {
    if (!currentTrackingCreative_) return Unexpected(TrackingError::unableToProvideCreativeClickThroughUrls());
    const auto current = currentTrackingCreative_;
    track(clickURLs(current->creative, ClickType::clickTracking), "CLICK TRACKING");
    return clickURLs(current->creative, ClickType::customClick);
}

VastTracker::Expected<void> VastTracker::error(std::optional<VastErrorCodes> reason) {
    if (!currentTrackingCreative_) return Unexpected(TrackingError::internalError(kNoCurrentCreative));
    // A copy, so the stored URLs keep their macro and a later error can be reported with another
    // reason. The tracker's status does not change here.
    std::vector<platform::URL> urls = currentTrackingCreative_->vastAd.errors;
    if (reason) {
        for (auto& url : urls) url = withErrorCode(url, *reason);
    }
    track(urls, "ERROR");
    return {};
}

void VastTracker::trackSkippedAds(const std::vector<std::string>& adIds) {
    // Skipped ads of 15 and 30 seconds add 45, which moves the start of the next ad in cumulative
    // mode. Ids that cannot be built add nothing, and a repeated id, or one also passed through
    // trackAdComplete, is counted again.
    for (const auto& creative : makeTrackingCreatives(adIds)) completedAdAccumulatedDuration_ += creative.duration;
}

void VastTracker::trackAdBreakStart(const VMAPAdBreak& adBreak) {
    adBreak.trackEvent(VMAPTrackingEventType::breakStart);
    trackingStatus_ = TrackingStatus::tracking;
}

void VastTracker::trackAdBreakEnd(const VMAPAdBreak& adBreak) {
    adBreak.trackEvent(VMAPTrackingEventType::breakEnd);
    // Only the status changes; the current creative and the accumulated duration stay. The next
    // tick hands this status to progressRefusal, while trackAdStart or trackAdBreakStart sets it
    // back to tracking.
    trackingStatus_ = TrackingStatus::complete;
}

void VastTracker::trackAdBreakEvents(const VMAPAdBreak& adBreak, const std::vector<platform::URL>& urls) {
    for (const auto& url : urls) adBreak.trackEvents({url});
}

}  // namespace orbelan
