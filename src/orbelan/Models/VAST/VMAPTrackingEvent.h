#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string_view>
#include <type_traits>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// The event of an ad break that a VMAP tracking element reports.
enum class VMAPTrackingEventType {
    breakStart,
    breakEnd,
    error,
    unknown,
};

/// The raw text of an event: its case name.
ORBELAN_EXPORT std::string_view toRaw(VMAPTrackingEventType value);
/// The event whose raw text equals raw exactly; nothing for any other text.
ORBELAN_EXPORT std::optional<VMAPTrackingEventType> fromRaw(std::type_identity<VMAPTrackingEventType>,
                                                            std::string_view raw);

/// One "vmap:Tracking" element of an ad break: the event and its URL.
struct ORBELAN_EXPORT VMAPTrackingEvent {
    static constexpr std::string_view trackingElementName = "vmap:Tracking";
    static constexpr std::string_view eventAttributeName = "event";

    /// From the "event" attribute; `unknown` when missing or not exactly a raw text.
    VMAPTrackingEventType event = VMAPTrackingEventType::unknown;
    /// Filled from the element's text, parsed as it stands.
    std::optional<platform::URL> url;

    /// The event of a "vmap:Tracking" start tag; never fails.
    static VMAPTrackingEvent fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("event", event);
        c("url", url);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
