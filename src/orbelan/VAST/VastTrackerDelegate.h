#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include "orbelan/Models/VAST/VastAd.h"
#include "platform/Export.h"

namespace orbelan {

class VastTracker;

/// Receives a linear tracker's quartile notices, synchronously on the thread updating the tracker. The
/// tracker holds it weakly.
/// Its methods must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT VastTrackerDelegate {
public:
    virtual ~VastTrackerDelegate() = default;
    /// The ad being tracked reached its first quartile.
    virtual void adFirstQuartile(VastTracker& vastTracker, const VastAd& ad) = 0;
    /// The ad being tracked reached its midpoint.
    virtual void adMidpoint(VastTracker& vastTracker, const VastAd& ad) = 0;
    /// The ad being tracked reached its third quartile.
    virtual void adThirdQuartile(VastTracker& vastTracker, const VastAd& ad) = 0;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
