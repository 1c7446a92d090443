#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/VAST/VMAPAdBreak.h"
#include "orbelan/Models/VAST/VastErrorCodes.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/Models/VAST/VastTrackingEvent.h"
#include "orbelan/Models/VAST/VastViewableImpression.h"
#include "orbelan/VAST/TrackerModel.h"
#include "orbelan/VAST/TrackingCreative.h"
#include "orbelan/VAST/TrackingError.h"
#include "orbelan/VAST/TrackingStatus.h"
#include "orbelan/VAST/VastTrackerDelegate.h"
#include "platform/Expected.h"
#include "platform/Export.h"
#include "platform/net/URL.h"

namespace orbelan {

/// Turns the playback of one linear VAST ad (or the ads of a pod, one after another) into tracking-URL
/// requests and quartile notices. Not thread-safe: one thread (the player's) calls every operation.
/// Its completions and handlers must not throw: a throw ends the process on a kit thread, and leaves the kit's work
/// half done on the main thread.
class ORBELAN_EXPORT VastTracker {
public:
    template <class T>
    using Expected = platform::Expected<T, TrackingError>;

    /// A tracker for vastModel whose playback starts at startTime seconds. supportAdBuffets has no effect:
    /// a buffet is tracked like a stand-alone ad. With trackProgressCumulatively the player time runs on
    /// across the ads of a pod. Fires nothing.
    VastTracker(VastModel vastModel, double startTime, bool supportAdBuffets,
                std::weak_ptr<VastTrackerDelegate> delegate, bool trackProgressCumulatively);
    virtual ~VastTracker() = default;
    VastTracker(const VastTracker&) = delete;
    VastTracker& operator=(const VastTracker&) = delete;

    /// The quartile receiver, or null when none is set or it has gone away.
    std::shared_ptr<VastTrackerDelegate> delegate() const { return delegate_.lock(); }
    /// Sets the quartile receiver, held weakly.
    void setDelegate(std::weak_ptr<VastTrackerDelegate> delegate) { delegate_ = std::move(delegate); }
    /// The document being tracked.
    const VastModel& vastModel() const { return trackerModel_.vastModel; }
    /// How many ads were selected for tracking.
    std::int64_t totalAds() const { return static_cast<std::int64_t>(vastAds_.size()); }
    /// Player time, in seconds, at which tracking begins.
    double startTime() const { return startTime_; }
    /// The duration of the first selected ad, in seconds; none when it cannot be tracked.
    std::optional<double> duration() const;

    /// Starts tracking the ad of that id: fires its impressions, then its start and creativeView events.
    platform::Expected<void, TrackAdStartError> trackAdStart(const std::string& adId);
    /// The player's time tick: fires the progress events that are due and the quartile whose window the
    /// elapsed time is in, each once per ad, with a delegate notice per quartile.
    Expected<void> updateProgress(double time);
    /// Completes the current ad (after its third quartile): fires complete and forgets the ad.
    Expected<void> trackAdComplete();
    /// Fires mute when muted, unmute otherwise.
    Expected<void> muted(bool muted);
    /// Fires resume.
    Expected<void> played();
    /// Fires pause.
    Expected<void> paused();
    /// Fires rewind.
    Expected<void> rewind();
    /// Fires fullscreen and playerExpand when entering full screen, exitFullscreen and playerCollapse when
    /// leaving it.
    Expected<void> fullscreen(bool fullscreen);
    /// Fires acceptInvitationLinear.
    Expected<void> acceptedLinearInvitation();
    /// Fires closeLinear.
    Expected<void> closed();
    /// Fires imp.
    Expected<void> impThirdPartyTracking();
    /// Fires the ad's viewable-impression URLs of that kind.
    Expected<void> trackViewability(VastViewableImpressionType type);
    /// Fires the click-tracking URLs and gives the click-through URL, if any.
    Expected<std::optional<platform::URL>> clicked();
    /// Fires the click-tracking URLs and gives the custom-click URLs.
    Expected<std::vector<platform::URL>> clickedWithCustomAction();
    /// Fires the ad's error URLs, their "[ERRORCODE]" macro expanded with reason when one is given.
    Expected<void> error(std::optional<VastErrorCodes> reason);
    /// Counts the durations of the skipped ads of those ids towards the time already played; fires nothing.
    void trackSkippedAds(const std::vector<std::string>& adIds);
    /// Fires the break's breakStart URLs and resumes tracking.
    void trackAdBreakStart(const VMAPAdBreak& adBreak);
    /// Fires the break's breakEnd URLs and completes tracking.
    void trackAdBreakEnd(const VMAPAdBreak& adBreak);
    /// Fires each URL on its own, on behalf of the break.
    void trackAdBreakEvents(const VMAPAdBreak& adBreak, const std::vector<platform::URL>& urls);

    /// The state of the tracker.
    TrackingStatus trackingStatus() const { return trackingStatus_; }
    /// The last player time given to updateProgress.
    double currentTime() const { return currentTime_; }
    /// Seconds of the ads completed or skipped so far.
    double completedAdAccumulatedDuration() const { return completedAdAccumulatedDuration_; }
    /// The selected ads, in tracking order.
    const std::vector<VastAd>& vastAds() const { return vastAds_; }
    /// The classification of the document.
    const TrackerModel& trackerModel() const { return trackerModel_; }
    /// The tracking data of the ad being played; null when none.
    const TrackingCreative* currentTrackingCreative() const { return currentTrackingCreative_.get(); }
    /// Whether the player time runs on across the ads of a pod.
    bool trackProgressCumulatively() const { return trackProgressCumulatively_; }

    /// The ads of trackerModel to track, in order: a pod's sequenced ads with a linear creative by
    /// ascending sequence; otherwise the first ad with a linear creative.
    static std::vector<VastAd> makeVastAds(const TrackerModel& trackerModel);
    /// The tracking data of the selected ad of that id.
    platform::Expected<TrackingCreative, TrackAdStartError> makeTrackingCreative(const std::string& adId) const;
    /// The tracking data of each of those ids that can be built, in order.
    std::vector<TrackingCreative> makeTrackingCreatives(const std::vector<std::string>& adIds) const;
    /// Fires the tracking events of each type, in the given order, one batch per type.
    static void trackEvents(const std::vector<TrackingEventType>& types, const TrackingCreative& creative);

private:
    Expected<void> trackEvent(std::initializer_list<TrackingEventType> types);
    double elapsedTime() const;

    std::weak_ptr<VastTrackerDelegate> delegate_;
    TrackerModel trackerModel_;
    double startTime_;
    TrackingStatus trackingStatus_ = TrackingStatus::unknown;
    double currentTime_ = 0;
    std::vector<VastAd> vastAds_;
    double completedAdAccumulatedDuration_ = 0;
    // Shared so that a tick keeps the ad it is working on alive while a delegate, called from inside the
    // tick, starts or completes another.
    std::shared_ptr<TrackingCreative> currentTrackingCreative_;
    bool trackProgressCumulatively_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
