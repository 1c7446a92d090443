/*
 * Converts metric kinds to their raw text and back, parsing by comparison with what toRaw returns.
 */
#include "orbelan/Models/Metrics/BatchType.h"

namespace orbelan {

std::string_view toRaw(BatchType value) {
    switch (value) {
        case BatchType::bidRequest: return "bidRequest";
        case BatchType::bidResponse: return "bidResponse";
        case BatchType::bidError: return "bidError";
        case BatchType::bidWinner: return "bidWinner";
    }
    return "bidRequest";
}

std::optional<BatchType> fromRaw(std::type_identity<BatchType>, std::string_view raw) {
    // A kind left out of this list would never parse, even if toRaw has a text for it.
    for (auto value : {BatchType::bidRequest, BatchType::bidResponse, BatchType::bidError, BatchType::bidWinner}) {
        if (toRaw(value) == raw) return value;
    }
    return std::nullopt;
}

}  // namespace orbelan
