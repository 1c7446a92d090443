#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

namespace orbelan {

/// The event type of a bid-metric record; the collector always uses track.
enum class BatchEventType {
    track,
    event,
};

/// The raw text of an event type ("track" or "event").
std::string_view toRaw(BatchEventType value);
/// The event type of a raw text, compared with case; nothing for any other text.
std::optional<BatchEventType> fromRaw(std::type_identity<BatchEventType>, std::string_view raw);

}  // namespace orbelan
