#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/VastNonLinear.h"
#include "orbelan/Models/VAST/VastTrackingEvent.h"
#include "platform/Export.h"

namespace orbelan {

/// One "NonLinearAds" element: the non-linear part of a creative, made empty when the element starts.
struct ORBELAN_EXPORT VastNonLinearAdsCreative {
    static constexpr std::string_view nonLinearElementName = "NonLinear";
    static constexpr std::string_view staticResourceElementName = "StaticResource";
    static constexpr std::string_view trackingElementName = "Tracking";

    std::vector<VastTrackingEvent> trackingEvents;
    std::vector<VastNonLinear> nonLinear;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("trackingEvents", trackingEvents);
        c("nonLinear", nonLinear);
    }

    friend ORBELAN_EXPORT bool operator==(const VastNonLinearAdsCreative& a, const VastNonLinearAdsCreative& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
