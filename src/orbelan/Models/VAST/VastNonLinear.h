#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "orbelan/Models/VAST/VastStaticResource.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// One "NonLinear" element: an ad shown over the content, with its size as written, its static resource
/// and its click-tracking URL.
struct ORBELAN_EXPORT VastNonLinear {
    /// The "height" attribute, as written (not a number); empty when missing.
    std::string height;
    /// The "id" attribute, as written; empty when missing.
    std::string id;
    /// The "width" attribute, as written (not a number); empty when missing.
    std::string width;
    std::optional<VastStaticResource> staticResource;
    std::optional<platform::URL> nonLinearClickTracking;

    /// The non-linear ad of a "NonLinear" start tag; never fails.
    static VastNonLinear fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("height", height);
        c("id", id);
        c("width", width);
        c("staticResource", staticResource);
        c("nonLinearClickTracking", nonLinearClickTracking);
    }

    friend ORBELAN_EXPORT bool operator==(const VastNonLinear& a, const VastNonLinear& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
