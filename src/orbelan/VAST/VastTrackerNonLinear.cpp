/*
 * Tracks the non-linear part of an ad break, driven by player ticks. The first accepted tick
 * copies the first selected ad into current_, tells the delegate that the break has started and
 * sends the ad's impressions; later ticks find those marks set and only update time and status.
 * When there is no usable ad, the tick sets the status to complete and reports the break as
 * complete instead. make builds such a tracker from one break of a VMAP document.
 */
#include "orbelan/VAST/VastTrackerNonLinear.h"

#include <algorithm>
#include <utility>

#include "orbelan/VAST/PlayedCreative.h"
#include "orbelan/VAST/TrackingRequester.h"

namespace orbelan {
namespace {

using platform::Unexpected;

bool hasNonLinearCreative(const VastAd& ad) {
    return std::any_of(ad.creatives.begin(), ad.creatives.end(),
                       [](const VastCreative& creative) { return creative.nonLinearAds.has_value(); });
}

}  // namespace

// vastAds_ is computed from trackerModel_, so trackerModel_ must stay declared before it in the
// class.
VastTrackerNonLinear::VastTrackerNonLinear(std::string id, VastModel vastModel, double startTime,
                                           bool /*supportAdBuffets*/,
                                           std::weak_ptr<VastTrackerNonLinearDelegate> delegate,
                                           bool trackProgressCumulatively)
    : delegate_(std::move(delegate)),
      id_(std::move(id)),
      trackerModel_(std::move(vastModel)),
      startTime_(startTime),
      vastAds_(makeVastAds(trackerModel_)),
      trackProgressCumulatively_(trackProgressCumulatively) {
    trackingStatus_ = TrackingStatus::tracking;
}

VastTrackerNonLinear::Expected<std::unique_ptr<VastTrackerNonLinear>> VastTrackerNonLinear::make(
    std::string id, VMAPModel vmapModel, const std::string& breakId, double startTime, bool supportAdBuffets,
    std::weak_ptr<VastTrackerNonLinearDelegate> delegate) {
    const auto& breaks = vmapModel.adBreaks;
    auto found = std::find_if(breaks.begin(), breaks.end(),
                              [&](const VMAPAdBreak& adBreak) { return adBreak.breakId == breakId; });
    if (found == breaks.end() || !found->adSource || !found->adSource->vastAdData) {
        return Unexpected(TrackingError::missingAdBreak());
    }
    // A break's ads play on within the content's own timeline, so its progress always runs on.
    auto tracker = std::make_unique<VastTrackerNonLinear>(std::move(id), *found->adSource->vastAdData, startTime,
                                                          supportAdBuffets, std::move(delegate), true);
    tracker->vmapModel_ = std::move(vmapModel);
    return tracker;
}

std::vector<VastAd> VastTrackerNonLinear::makeVastAds(const TrackerModel& trackerModel) {
    return trackerModel.adsToTrack(hasNonLinearCreative);
}

VastTrackerNonLinear::Expected<void> VastTrackerNonLinear::updateProgress(double time) {
    if (auto refusal = progressRefusal(trackingStatus_)) return Unexpected(std::move(*refusal));
    trackingStatus_ = TrackingStatus::tracking;
    currentTime_ = time;

    // Once set, current_ is kept for the tracker's lifetime, so the remaining selected ads add to
    // totalAds but are not tracked.
    if (!current_) {
        const VastAd* ad = vastAds_.empty() ? nullptr : &vastAds_.front();
        const auto leading = ad ? leadingCreative(ad->creatives, &VastCreative::nonLinearAds) : std::nullopt;
        // An empty selection, an ad without a leading non-linear creative and a sequence of zero
        // or less all end the break here, with success as the result and without adBreakStart.
        if (!leading || (ad->sequence && *ad->sequence <= 0)) {
            trackingStatus_ = TrackingStatus::complete;
            if (auto receiver = delegate_.lock()) receiver->adBreakComplete(*this);
            return {};
        }
        current_ = NonlinearTrackingCreative{*ad->creatives[*leading].nonLinearAds, *ad};
    }
    if (!adBreakStarted_) {
        // Set before the call, so a delegate that ticks the tracker from inside adBreakStart is
        // not told again. That nested tick sends the impressions itself, and the outer one then
        // finds trackedStart set.
        adBreakStarted_ = true;
        if (auto receiver = delegate_.lock()) receiver->adBreakStart(*this);
    }
    if (!current_->trackedStart) {
        // Marked even if the ad has no impression URL, so the list is gone through only once.
        current_->trackedStart = true;
        std::vector<platform::URL> urls;
        for (const auto& impression : current_->vastAd.impressions) {
            if (impression.url) urls.push_back(*impression.url);
        }
        track(urls, "IMPRESSIONS");
    }
    return {};
}

VastTrackerNonLinear::Expected<void> VastTrackerNonLinear::adBreakCompleted() {
    // Does not check whether the break was started or already reported complete, so each call
    // tells the delegate again.
    if (auto receiver = delegate_.lock()) receiver->adBreakComplete(*this);
    return {};
}

}  // namespace orbelan
