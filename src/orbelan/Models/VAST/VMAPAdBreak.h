#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orbelan/Models/VAST/VMAPAdSource.h"
#include "orbelan/Models/VAST/VMAPTrackingEvent.h"
#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"

namespace orbelan {

/// The kind of ad an ad break takes.
enum class VMAPAdBreakType {
    linear,
    nonlinear,
    display,
    unknown,
};

/// The raw text of a break kind: its case name.
ORBELAN_EXPORT std::string_view toRaw(VMAPAdBreakType value);
/// The break kind whose raw text equals raw exactly; nothing for any other text.
ORBELAN_EXPORT std::optional<VMAPAdBreakType> fromRaw(std::type_identity<VMAPAdBreakType>, std::string_view raw);

/// One "vmap:AdBreak" element: when the break plays, what it takes, where its ads come from and which
/// URLs to call when it starts, ends or fails.
struct ORBELAN_EXPORT VMAPAdBreak {
    static constexpr std::string_view adBreakElementName = "vmap:AdBreak";
    static constexpr std::string_view breakIdAttributeName = "breakId";
    static constexpr std::string_view breakTypeAttributeName = "breakType";
    static constexpr std::string_view timeOffsetAttributeName = "timeOffset";
    static constexpr std::string_view repeatAfterAttributeName = "repeatAfter";

    /// The "breakId" attribute.
    std::optional<std::string> breakId;
    /// The "repeatAfter" attribute, kept as text.
    std::optional<std::string> repeatAfter;
    /// From the "breakType" attribute; `unknown` when missing or not exactly a raw text.
    VMAPAdBreakType breakType = VMAPAdBreakType::unknown;
    /// The "timeOffset" attribute, kept as text; empty when missing.
    std::string timeOffset;
    std::optional<VMAPAdSource> adSource;
    /// Set from the "vmap:TrackingEvents" child.
    std::vector<VMAPTrackingEvent> trackingEvents;

    /// The break of a "vmap:AdBreak" start tag; never fails.
    static VMAPAdBreak fromAttributes(const AttributeList& attrDict);

    /// Fires the URL of every tracking event of that type, each on its own and in order, after printing
    /// "tracking event of type: <type>, url: <url>"; events without a URL are skipped. Never waits.
    void trackEvent(VMAPTrackingEventType type) const;
    /// Fires each URL on its own, in order, after printing the same line with the type breakEnd, whatever
    /// the URLs are. Never waits.
    void trackEvents(const std::vector<platform::URL>& urls) const;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("breakId", breakId);
        c("repeatAfter", repeatAfter);
        c("breakType", breakType);
        c("timeOffset", timeOffset);
        c("adSource", adSource);
        c("trackingEvents", trackingEvents);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
