#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/VastAdParameters.h"
#include "orbelan/Models/VAST/VastAttributes.h"
#include "orbelan/Models/VAST/VastStaticResource.h"
#include "orbelan/Models/VAST/VastTrackingEvent.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// One "Companion" element: a display creative shown around the player, with its sizes and ids from
/// its attributes and its resources, clicks, tracking events and parameters from its children.
struct ORBELAN_EXPORT VastCompanionCreative {
    static constexpr std::string_view altTextElementName = "AltText";
    static constexpr std::string_view trackingEventsElementName = "TrackingEvents";
    /// The lower-case spelling of "AdParameters" that companions also accept.
    static constexpr std::string_view adParametersLowerElementName = "adparameters";
    static constexpr std::string_view htmlResourceElementName = "HTMLResource";
    static constexpr std::string_view iFrameResourceElementName = "IFrameResource";
    static constexpr std::string_view staticResourceElementName = "StaticResource";

    static constexpr std::string_view widthAttributeName = "width";
    static constexpr std::string_view heightAttributeName = "height";
    static constexpr std::string_view idAttributeName = "id";
    static constexpr std::string_view assetWidthAttributeName = "assetWidth";
    static constexpr std::string_view assetHeightAttributeName = "assetHeight";
    static constexpr std::string_view expandedWidthAttributeName = "expandedWidth";
    static constexpr std::string_view expandedHeightAttributeName = "expandedHeight";
    static constexpr std::string_view apiFrameworkAttributeName = "apiFramework";
    static constexpr std::string_view adSlotIdAttributeName = "adSlotId";
    static constexpr std::string_view adSlotIDAttributeName = "adSlotID";
    static constexpr std::string_view pxratioAttributeName = "pxratio";

    /// The "width" attribute as an integer; 0 when missing or not one ("300px" included).
    std::int64_t width = 0;
    /// The "height" attribute as an integer; 0 when missing or not one.
    std::int64_t height = 0;
    std::optional<std::string> id;
    std::optional<std::int64_t> assetWidth;
    std::optional<std::int64_t> assetHeight;
    std::optional<std::int64_t> expandedWidth;
    std::optional<std::int64_t> expandedHeight;
    std::optional<std::string> apiFramework;
    /// The "adSlotId" or "adSlotID" attribute, as written.
    std::optional<std::string> adSlotId;
    /// The "pxratio" attribute as a finite number.
    std::optional<double> pxRatio;
    std::vector<VastStaticResource> staticResource;
    std::vector<platform::URL> iFrameResource;
    std::vector<platform::URL> htmlResource;
    std::optional<std::string> altText;
    std::optional<platform::URL> companionClickThrough;
    std::vector<platform::URL> companionClickTracking;
    std::vector<VastTrackingEvent> trackingEvents;
    std::optional<VastAdParameters> adParameters;

    /// The companion of a "Companion" start tag; never fails.
    static VastCompanionCreative fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("width", width);
        c("height", height);
        c("id", id);
        c("assetWidth", assetWidth);
        c("assetHeight", assetHeight);
        c("expandedWidth", expandedWidth);
        c("expandedHeight", expandedHeight);
        c("apiFramework", apiFramework);
        c("adSlotId", adSlotId);
        c("pxRatio", pxRatio);
        c("staticResource", staticResource);
        c("iFrameResource", iFrameResource);
        c("htmlResource", htmlResource);
        c("altText", altText);
        c("companionClickThrough", companionClickThrough);
        c("companionClickTracking", companionClickTracking);
        c("trackingEvents", trackingEvents);
        c("adParameters", adParameters);
    }

    friend ORBELAN_EXPORT bool operator==(const VastCompanionCreative& a, const VastCompanionCreative& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
