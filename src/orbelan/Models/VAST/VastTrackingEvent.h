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

/// The event a "Tracking" element reports; every event name the kit does not know is `unknown`.
enum class TrackingEventType {
    firstQuartile,
    midpoint,
    thirdQuartile,
    complete,
    creativeView,
    start,
    mute,
    unmute,
    pause,
    rewind,
    resume,
    fullscreen,
    exitFullscreen,
    playerExpand,
    playerCollapse,
    acceptInvitationLinear,
    closeLinear,
    skip,
    progress,
    collapse,
    expand,
    acceptInvitation,
    close,
    unknown,
    imp,
};

/// The raw text of an event: its case name, spelled exactly.
ORBELAN_EXPORT std::string_view toRaw(TrackingEventType value);
/// The event whose raw text equals raw exactly (letter case included); nothing for any other text.
ORBELAN_EXPORT std::optional<TrackingEventType> fromRaw(std::type_identity<TrackingEventType>, std::string_view raw);

/// One "Tracking" element: the event, an optional offset, the URL to request, and whether the playback
/// tracker has already requested it as a progress event.
struct ORBELAN_EXPORT VastTrackingEvent {
    static constexpr std::string_view eventAttributeName = "event";
    static constexpr std::string_view offsetAttributeName = "offset";

    /// From the "event" attribute; `unknown` when missing or not a known name.
    TrackingEventType type = TrackingEventType::unknown;
    /// From the "offset" attribute: seconds of a time text with a colon, otherwise the number as written
    /// (0 when it is none).
    std::optional<double> offset;
    /// Filled from the element's text.
    std::optional<platform::URL> url;
    /// Set by the playback tracker once it has requested the URL of this progress event.
    bool tracked = false;

    /// The event of a "Tracking" start tag; never fails.
    static VastTrackingEvent fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("type", type);
        c("offset", offset);
        c("url", url);
        c("tracked", tracked);
    }

    friend ORBELAN_EXPORT bool operator==(const VastTrackingEvent& a, const VastTrackingEvent& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
