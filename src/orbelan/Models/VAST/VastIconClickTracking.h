#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// One "IconClickTracking" element of an icon's clicks: an optional id and the tracking URL.
struct ORBELAN_EXPORT VastIconClickTracking {
    /// The "id" attribute.
    std::optional<std::string> id;
    /// Filled from the element's text, parsed as it stands; absent when that is no URL.
    std::optional<platform::URL> url;

    /// The entry of an "IconClickTracking" start tag; never fails.
    static VastIconClickTracking fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("url", url);
    }

    friend ORBELAN_EXPORT bool operator==(const VastIconClickTracking& a, const VastIconClickTracking& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
