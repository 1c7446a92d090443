#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <vector>

#include "orbelan/Models/VAST/VastIconClickTracking.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// The "IconClicks" element of an icon: where a tap leads and which URLs to call when it happens.
/// Made empty when the element starts; its children fill it.
struct ORBELAN_EXPORT IconClicks {
    /// The "IconClickThrough" child's text, parsed as it stands.
    std::optional<platform::URL> iconClickThrough;
    /// One entry per "IconClickTracking" child, in document order.
    std::vector<VastIconClickTracking> iconClickTracking;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("iconClickThrough", iconClickThrough);
        c("iconClickTracking", iconClickTracking);
    }

    friend ORBELAN_EXPORT bool operator==(const IconClicks& a, const IconClicks& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
