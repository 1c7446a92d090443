/*
 * Wraps one of four payload types in a variant and derives the metric kind from the alternative
 * held, which select then compares with the requested name.
 */
#include "orbelan/Models/Metrics/AdData.h"

namespace orbelan {

AdData AdData::bidRequest(BidRequest value) { return AdData(Value(std::in_place_type<BidRequest>, std::move(value))); }
AdData AdData::bidResponse(BidResponse value) {
    return AdData(Value(std::in_place_type<BidResponse>, std::move(value)));
}
AdData AdData::bidWinner(BidWinner value) { return AdData(Value(std::in_place_type<BidWinner>, std::move(value))); }
AdData AdData::bidError(BidError value) { return AdData(Value(std::in_place_type<BidError>, std::move(value))); }

BatchType AdData::kind() const {
    // Cases follow the order of the Value variant, not of BatchType, where bidError precedes
    // bidWinner: index 2 holds a BidWinner, but casting 2 to BatchType would give bidError.
    switch (value_.index()) {
        case 0: return BatchType::bidRequest;
        case 1: return BatchType::bidResponse;
        case 2: return BatchType::bidWinner;
        default: return BatchType::bidError;
    }
}

std::optional<AdData> AdData::select(BatchType name, const std::optional<AdData>& data) {
    if (!data || data->kind() != name) return std::nullopt;
    return data;
}

}  // namespace orbelan
