/*
 * Builds a tracking event from its start tag and maps event types to and from their raw text. Both
 * directions rest on toRaw: fromRaw and fromAttributes compare a text with the raw text of each
 * listed case. The URL is left absent here.
 */
#include "orbelan/Models/VAST/VMAPTrackingEvent.h"

namespace orbelan {
namespace {

enum class TrackingAttribute { event };

// A case missing here would never be recognised, even with a text in toRaw.
constexpr std::array kEventTypes = {VMAPTrackingEventType::breakStart, VMAPTrackingEventType::breakEnd,
                                    VMAPTrackingEventType::error, VMAPTrackingEventType::unknown};

}  // namespace

std::string_view toRaw(VMAPTrackingEventType value) {
    switch (value) {
        case VMAPTrackingEventType::breakStart: return "breakStart";
        case VMAPTrackingEventType::breakEnd: return "breakEnd";
        case VMAPTrackingEventType::error: return "error";
        case VMAPTrackingEventType::unknown: return "unknown";
    }
    return "unknown";
}

std::optional<VMAPTrackingEventType> fromRaw(std::type_identity<VMAPTrackingEventType>, std::string_view raw) {
    return caseWithRawText(kEventTypes, raw);
}

VMAPTrackingEvent VMAPTrackingEvent::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<TrackingAttribute>(attrDict, std::array{eventAttributeName});
    VMAPTrackingEvent event;
    if (const auto name = texts[TrackingAttribute::event]) {
        // Letter case counts: "breakStart" is found, but "BreakStart" becomes unknown.
        event.event = caseWithRawText(kEventTypes, *name).value_or(VMAPTrackingEventType::unknown);
    }
    return event;
}

}  // namespace orbelan
