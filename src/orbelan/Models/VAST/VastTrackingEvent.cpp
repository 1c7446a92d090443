/*
 * Reads a tracking event from its start tag, converts event types to and from raw text and
 * compares two events. The event name goes through fromRaw and the table of types, while the
 * offset text goes through offsetOfText, which accepts a time or a plain number. A tag with
 * unusable values still gives an event, and its URL is not set here.
 */
#include "orbelan/Models/VAST/VastTrackingEvent.h"

#include "orbelan/Models/VAST/VastEquality.h"
#include "orbelan/Utils/Helpers.h"

namespace orbelan {
namespace {

// Same order as the two names that fromAttributes passes to takeAttributes.
enum class TrackingAttribute { event, offset };

using enum TrackingEventType;
// fromRaw searches this table, so a type left out could be written by toRaw but not read back.
constexpr std::array kEventTypes = {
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

// A time text ("00:00:05.500") counts in seconds; any other text is the number as written, and 0 when
// it is not one. A time text that the seconds reader rejects, and a number that is not finite (which no
// JSON can hold), leave the offset absent.
std::optional<double> offsetOfText(std::string_view text) {
    // The colon decides first, so a time is never judged as a plain number: "00:00:05.500" gives
    // 5.5, while "7" goes on to the lines below and gives 7.
    if (text.find(':') != std::string_view::npos) return finiteSeconds(text);
    // Text such as "abc" ends here as 0, so a present offset of 0 does not prove that the tag said
    // 0.
    if (!toDouble(text)) return 0.0;
    return finiteDouble(text);
}

}  // namespace

std::string_view toRaw(TrackingEventType value) {
    switch (value) {
        case firstQuartile: return "firstQuartile";
        case midpoint: return "midpoint";
        case thirdQuartile: return "thirdQuartile";
        case complete: return "complete";
        case creativeView: return "creativeView";
        case start: return "start";
        case mute: return "mute";
        case unmute: return "unmute";
        case pause: return "pause";
        case rewind: return "rewind";
        case resume: return "resume";
        case fullscreen: return "fullscreen";
        case exitFullscreen: return "exitFullscreen";
        case playerExpand: return "playerExpand";
        case playerCollapse: return "playerCollapse";
        case acceptInvitationLinear: return "acceptInvitationLinear";
        case closeLinear: return "closeLinear";
        case skip: return "skip";
        case progress: return "progress";
        case collapse: return "collapse";
        case expand: return "expand";
        case acceptInvitation: return "acceptInvitation";
        case close: return "close";
        case unknown: return "unknown";
        case imp: return "imp";
    }
    // Only a value that matches no enumerator gets this far.
    return "unknown";
}

std::optional<TrackingEventType> fromRaw(std::type_identity<TrackingEventType>, std::string_view raw) {
    return caseWithRawText(kEventTypes, raw);
}

VastTrackingEvent VastTrackingEvent::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<TrackingAttribute>(attrDict, std::array{eventAttributeName, offsetAttributeName});
    VastTrackingEvent event;
    if (const auto name = texts[TrackingAttribute::event]) {
        // An unrecognised name becomes unknown, whereas a tag with no event attribute keeps the
        // type's default.
        event.type = fromRaw(std::type_identity<TrackingEventType>{}, *name).value_or(unknown);
    }
    // Without the attribute the offset keeps its default; it is not turned into 0 as unreadable
    // text is.
    if (const auto offset = texts[TrackingAttribute::offset]) event.offset = offsetOfText(*offset);
    return event;
}

bool operator==(const VastTrackingEvent& a, const VastTrackingEvent& b) {
    using vast::sameValue;
    // The tracked flag counts too, so two otherwise equal events differ once only one of them is
    // marked as tracked.
    return a.type == b.type && sameValue(a.offset, b.offset) && sameValue(a.url, b.url) && a.tracked == b.tracked;
}

}  // namespace orbelan
