#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"

namespace orbelan {

/// The "AdSystem" element of an ad: the ad server's name and its version.
struct ORBELAN_EXPORT VastAdSystem {
    /// The "version" attribute, as written.
    std::optional<std::string> version;
    /// The ad server's name, filled from the element's text.
    std::optional<std::string> system;

    /// The ad system of an "AdSystem" start tag; never fails.
    static VastAdSystem fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("version", version);
        c("system", system);
    }

    friend ORBELAN_EXPORT bool operator==(const VastAdSystem& a, const VastAdSystem& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
