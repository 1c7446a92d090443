#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/IconClicks.h"
#include "orbelan/Models/VAST/VastAttributes.h"
#include "orbelan/Models/VAST/VastStaticResource.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// One "Icon" element of a linear creative: placement, size and timing, view-tracking URLs, clicks and
/// static resources.
struct ORBELAN_EXPORT VastIcon {
    static constexpr std::string_view staticResourceElementName = "StaticResource";
    static constexpr std::string_view iconClicksElementName = "IconClicks";

    /// The "program" attribute, as written.
    std::string program;
    /// The "width" attribute as an integer; 0 when missing or not one.
    std::int64_t width = 0;
    /// The "height" attribute as an integer; 0 when missing or not one.
    std::int64_t height = 0;
    /// The "xPosition" attribute, as written (pixels or a side word, not interpreted).
    std::string xPosition;
    /// The "yPosition" attribute, as written.
    std::string yPosition;
    /// The "duration" attribute in seconds of a time text; 0 when missing or rejected.
    double duration = 0;
    /// The "offset" attribute in seconds of a time text; 0 when missing or rejected.
    double offset = 0;
    /// The "apiFramework" attribute, as written.
    std::string apiFramework;
    /// The "pxratio" attribute as a number; 1.0 when missing or not one.
    double pxratio = 1.0;
    /// URLs of the "IconViewTracking" children.
    std::vector<platform::URL> iconViewTracking;
    std::optional<IconClicks> iconClicks;
    std::vector<VastStaticResource> staticResource;

    /// The icon of an "Icon" start tag; never fails.
    static VastIcon fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("program", program);
        c("width", width);
        c("height", height);
        c("xPosition", xPosition);
        c("yPosition", yPosition);
        c("duration", duration);
        c("offset", offset);
        c("apiFramework", apiFramework);
        c("pxratio", pxratio);
        c("iconViewTracking", iconViewTracking);
        c("iconClicks", iconClicks);
        c("staticResource", staticResource);
    }

    friend ORBELAN_EXPORT bool operator==(const VastIcon& a, const VastIcon& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
