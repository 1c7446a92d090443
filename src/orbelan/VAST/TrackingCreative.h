#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include "orbelan/Models/VAST/VastAd.h"
#include "orbelan/Models/VAST/VastLinearCreative.h"
#include "platform/Export.h"

namespace orbelan {

/// The tracking data of one linear ad: its linear part (whose progress events are marked as they fire),
/// the ad, its quartile times in seconds and which quartiles have fired.
struct ORBELAN_EXPORT TrackingCreative {
    VastLinearCreative creative;
    VastAd vastAd;
    double firstQuartile = 0;
    double midpoint = 0;
    double thirdQuartile = 0;
    double duration = 0;
    bool trackedFirstQuartile = false;
    bool trackedMidpoint = false;
    bool trackedThirdQuartile = false;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
