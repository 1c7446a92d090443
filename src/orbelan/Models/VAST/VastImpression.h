#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// One "Impression" element: the URL to request when the ad's impression is counted.
struct ORBELAN_EXPORT VastImpression {
    /// Name of the one attribute read.
    static constexpr std::string_view idAttributeName = "id";

    /// The "id" attribute.
    std::optional<std::string> id;
    /// Filled from the element's text.
    std::optional<platform::URL> url;

    /// The impression of an "Impression" start tag; never fails.
    static VastImpression fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("url", url);
    }

    friend ORBELAN_EXPORT bool operator==(const VastImpression& a, const VastImpression& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
