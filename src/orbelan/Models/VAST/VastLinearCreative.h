#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/VastAdParameters.h"
#include "orbelan/Models/VAST/VastAttributes.h"
#include "orbelan/Models/VAST/VastIcon.h"
#include "orbelan/Models/VAST/VastMediaFiles.h"
#include "orbelan/Models/VAST/VastTrackingEvent.h"
#include "orbelan/Models/VAST/VastVideoClick.h"
#include "platform/Export.h"

namespace orbelan {

/// One "Linear" element: the video part of a creative.
struct ORBELAN_EXPORT VastLinearCreative {
    static constexpr std::string_view durationElementName = "Duration";
    static constexpr std::string_view adParametersElementName = "AdParameters";
    static constexpr std::string_view mediaFileElementName = "MediaFile";
    static constexpr std::string_view clickThroughElementName = "ClickThrough";
    static constexpr std::string_view clickTrackingElementName = "ClickTracking";
    static constexpr std::string_view customClickElementName = "CustomClick";
    static constexpr std::string_view trackingElementName = "Tracking";
    static constexpr std::string_view iconElementName = "Icon";

    /// The "skipoffset" attribute (name in any letter case), as written: "00:00:05" or "25%".
    std::optional<std::string> skipOffset;
    /// Seconds, filled from the "Duration" child.
    std::optional<double> duration;
    std::optional<VastAdParameters> adParameters;
    std::vector<VastVideoClick> videoClicks;
    std::vector<VastTrackingEvent> trackingEvents;
    VastMediaFiles files;
    std::vector<VastIcon> icons;

    /// The linear creative of a "Linear" start tag; never fails.
    static VastLinearCreative fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("skipOffset", skipOffset);
        c("duration", duration);
        c("adParameters", adParameters);
        c("videoClicks", videoClicks);
        c("trackingEvents", trackingEvents);
        c("files", files);
        c("icons", icons);
    }

    friend ORBELAN_EXPORT bool operator==(const VastLinearCreative& a, const VastLinearCreative& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
