#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

namespace orbelan {

/// The kind of one bid metric; names the metric record and travels as its raw text.
enum class BatchType {
    bidRequest,
    bidResponse,
    bidError,
    bidWinner,
};

/// The raw text of a metric kind ("bidRequest", "bidResponse", "bidError", "bidWinner").
std::string_view toRaw(BatchType value);
/// The metric kind of a raw text, compared with case; nothing for any other text.
std::optional<BatchType> fromRaw(std::type_identity<BatchType>, std::string_view raw);

}  // namespace orbelan
