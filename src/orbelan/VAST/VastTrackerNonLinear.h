#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/VAST/VMAPModel.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "orbelan/Models/VAST/VastNonLinearAdsCreative.h"
#include "orbelan/VAST/TrackerModel.h"
#include "orbelan/VAST/TrackingError.h"
#include "orbelan/VAST/TrackingStatus.h"
#include "platform/Expected.h"
#include "platform/Export.h"

namespace orbelan {

class VastTrackerNonLinear;

/// Learns when a non-linear ad break starts and when it is complete, synchronously on the thread updating
/// the tracker. The tracker holds it weakly.
/// Its methods must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT VastTrackerNonLinearDelegate {
public:
    virtual ~VastTrackerNonLinearDelegate() = default;
    /// The break found its ad to track; told once per tracker.
    virtual void adBreakStart(VastTrackerNonLinear& vastTracker) = 0;
    /// The break found nothing (more) to track, or the host ended it.
    virtual void adBreakComplete(VastTrackerNonLinear& vastTracker) = 0;
};

/// The tracked state of one ad's non-linear part. Only creative, vastAd and trackedStart take part in
/// tracking; the rest mirrors the linear tracker's data and stays as made.
struct ORBELAN_EXPORT NonlinearTrackingCreative {
    VastNonLinearAdsCreative creative;
    VastAd vastAd;
    double firstQuartile = 0;
    double midpoint = 0;
    double thirdQuartile = 0;
    bool trackedStart = false;
    bool trackedFirstQuartile = false;
    bool trackedMidpoint = false;
    bool trackedThirdQuartile = false;
    bool trackedComplete = false;
};

/// Tracks the overlays of one ad break: on the first tick that finds an ad it reports the break's start
/// and fires the impressions of the first ad, once; a tick that finds nothing completes the break. Not
/// thread-safe: one thread calls every operation.
class ORBELAN_EXPORT VastTrackerNonLinear {
public:
    template <class T>
    using Expected = platform::Expected<T, TrackingError>;

    /// A tracker for the non-linear ads of vastModel; never fails. supportAdBuffets has no effect.
    VastTrackerNonLinear(std::string id, VastModel vastModel, double startTime, bool supportAdBuffets,
                         std::weak_ptr<VastTrackerNonLinearDelegate> delegate, bool trackProgressCumulatively);
    virtual ~VastTrackerNonLinear() = default;
    VastTrackerNonLinear(const VastTrackerNonLinear&) = delete;
    VastTrackerNonLinear& operator=(const VastTrackerNonLinear&) = delete;

    /// A tracker for the VAST document of the first break of vmapModel with that break id, tracking
    /// cumulatively; missingAdBreak when there is no such break or it carries no VAST document.
    static Expected<std::unique_ptr<VastTrackerNonLinear>> make(std::string id, VMAPModel vmapModel,
                                                                const std::string& breakId, double startTime,
                                                                bool supportAdBuffets,
                                                                std::weak_ptr<VastTrackerNonLinearDelegate> delegate);

    /// The playback tick; the first one that finds an ad starts the break, one that finds none completes it.
    virtual Expected<void> updateProgress(double time);
    /// Tells the delegate the break is complete; changes nothing else and never fails.
    virtual Expected<void> adBreakCompleted();

    /// The break receiver, or null when none is set or it has gone away.
    std::shared_ptr<VastTrackerNonLinearDelegate> delegate() const { return delegate_.lock(); }
    /// Sets the break receiver, held weakly.
    void setDelegate(std::weak_ptr<VastTrackerNonLinearDelegate> delegate) { delegate_ = std::move(delegate); }
    /// The caller's identifier of this tracker.
    const std::string& id() const { return id_; }
    /// The VAST document being tracked.
    const VastModel& vastModel() const { return trackerModel_.vastModel; }
    /// How many ads were selected for tracking.
    std::int64_t totalAds() const { return static_cast<std::int64_t>(vastAds_.size()); }
    /// The start time given at construction.
    double startTime() const { return startTime_; }
    /// The VMAP document the tracker was made from; none when made from a VAST document.
    const std::optional<VMAPModel>& vmapModel() const { return vmapModel_; }
    /// Replaces the remembered VMAP document.
    void setVmapModel(std::optional<VMAPModel> vmapModel) { vmapModel_ = std::move(vmapModel); }

    /// The state of the tracker.
    TrackingStatus trackingStatus() const { return trackingStatus_; }
    /// The last accepted tick's time.
    double currentTime() const { return currentTime_; }
    /// The selected ads, in order.
    const std::vector<VastAd>& vastAds() const { return vastAds_; }
    /// The classification of the document.
    const TrackerModel& trackerModel() const { return trackerModel_; }
    /// The tracked ad's state; none before the first tick that finds one.
    const std::optional<NonlinearTrackingCreative>& currentNonlinearTrackingCreative() const { return current_; }
    /// Whether the break's start has been told.
    bool adBreakStarted() const { return adBreakStarted_; }
    /// Durations of completed ads; kept for parity with the linear tracker, 0 here since nothing completes.
    double completedAdAccumulatedDuration() const { return completedAdAccumulatedDuration_; }
    /// Whether the tracker was asked to track cumulatively; nothing reads it.
    bool trackProgressCumulatively() const { return trackProgressCumulatively_; }

    /// The ads of trackerModel to track: a pod's sequenced ads with a non-linear part by ascending
    /// sequence; otherwise the first ad with a non-linear part.
    static std::vector<VastAd> makeVastAds(const TrackerModel& trackerModel);

private:
    std::weak_ptr<VastTrackerNonLinearDelegate> delegate_;
    std::string id_;
    TrackerModel trackerModel_;
    double startTime_;
    std::optional<VMAPModel> vmapModel_;
    TrackingStatus trackingStatus_ = TrackingStatus::unknown;
    double currentTime_ = 0;
    std::vector<VastAd> vastAds_;
    double completedAdAccumulatedDuration_ = 0;
    std::optional<NonlinearTrackingCreative> current_;
    bool adBreakStarted_ = false;
    bool trackProgressCumulatively_;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
