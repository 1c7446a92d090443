/*
 * Converts an event type to its raw text and back; the two functions must agree on both spellings
 * to round-trip.
 */
#include "orbelan/Storage/BatchEventType.h"

namespace orbelan {

std::string_view toRaw(BatchEventType value) { return value == BatchEventType::event ? "event" : "track"; }

std::optional<BatchEventType> fromRaw(std::type_identity<BatchEventType>, std::string_view raw) {
    if (raw == "track") return BatchEventType::track;
    if (raw == "event") return BatchEventType::event;
    return std::nullopt;
}

}  // namespace orbelan
