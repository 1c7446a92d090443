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

/// One "Category" element of an ad: the category code and the authority that defines the code set.
struct ORBELAN_EXPORT VastAdCategory {
    /// The "authority" attribute parsed as a URL.
    std::optional<platform::URL> authority;
    /// The category code, filled from the element's text when it is not empty.
    std::optional<std::string> category;

    /// The category of a "Category" start tag; nothing when "authority" is missing or is no URL.
    static std::optional<VastAdCategory> fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("authority", authority);
        c("category", category);
    }

    friend ORBELAN_EXPORT bool operator==(const VastAdCategory& a, const VastAdCategory& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
