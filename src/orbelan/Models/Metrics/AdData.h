#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "orbelan/Models/Metrics/BatchType.h"
#include "orbelan/Models/OpenRTB/BidRequest.h"
#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "platform/json/Coding.h"

namespace orbelan {

/// The payload of one bid-metric record: the object the metric is about. It is written as the
/// payload's own JSON, with no wrapper and no case name; it is never read back.
class AdData {
public:
    /// The auction's winning bid.
    struct BidWinner {
        /// The bid's id.
        std::string id;
        /// The impression the bid is for.
        std::string impressionId;
        /// The bid's price.
        float price = 0;
        /// The bid's markup.
        std::optional<std::string> adMarkup;
        /// The platform that placed the bid; absent when no platform of the container did.
        std::optional<std::int64_t> dspId;
        /// That platform's name.
        std::optional<std::string> dspName;
        /// Whether the bid came through header bidding.
        bool isHeaderBidding = false;
        /// The publisher's container.
        std::int64_t containerId = 0;
        /// The inventory (ad unit) of the auction.
        std::int64_t inventoryId = 0;

        /// Lists the coding keys for the JSON coder.
        template <class C>
        void code(C& c) {
            c("id", id);
            c("imp_id", impressionId);
            c("price", price);
            c("adm", adMarkup);
            c("dsp_id", dspId);
            c("dsp_name", dspName);
            c("is_header_bidding", isHeaderBidding);
            c("container_id", containerId);
            c("inventory_id", inventoryId);
        }
    };

    /// A failed post-bid, or an auction that ended without a usable bid.
    struct BidError {
        /// The id of the auction's bid request.
        std::string bidRequestId;
        /// The platform whose post failed; absent for a failure of the whole auction.
        std::optional<std::int64_t> dspId;
        /// That platform's name.
        std::optional<std::string> dspName;
        /// The short error code ("00" failed post, "04" no content).
        std::string errorCode;
        /// The readable reason.
        std::string errorReason;
        /// That platform's header-bidding flag.
        bool isHeaderBidding = false;
        /// Inventories concerned; written also when empty.
        std::vector<std::int64_t> inventoryIds;

        /// Lists the coding keys for the JSON coder ("bid_reuqest_id" is the collector's spelling).
        template <class C>
        void code(C& c) {
            c("bid_reuqest_id", bidRequestId);
            c("dsp_id", dspId);
            c("dsp_name", dspName);
            c("error_code", errorCode);
            c("error_reason", errorReason);
            c("is_header_bidding", isHeaderBidding);
            c("inventory_ids", inventoryIds);
        }
    };

    /// A bid request as posted to one endpoint.
    static AdData bidRequest(BidRequest value);
    /// A bid response as decoded from one endpoint.
    static AdData bidResponse(BidResponse value);
    /// A winning bid.
    static AdData bidWinner(BidWinner value);
    /// A failure.
    static AdData bidError(BidError value);

    /// The metric kind whose payload this is.
    BatchType kind() const;
    /// The payload when it is of that case, else nullptr.
    const BidRequest* ifBidRequest() const { return std::get_if<BidRequest>(&value_); }
    const BidResponse* ifBidResponse() const { return std::get_if<BidResponse>(&value_); }
    const BidWinner* ifBidWinner() const { return std::get_if<BidWinner>(&value_); }
    const BidError* ifBidError() const { return std::get_if<BidError>(&value_); }

    /// The payload a metric named name gets from data: data itself when its case is the one the
    /// name calls for, otherwise nothing (a mismatch never picks another case).
    static std::optional<AdData> select(BatchType name, const std::optional<AdData>& data);

    /// Writes the payload's own JSON into out.
    void encode(platform::json::CodingState& state, platform::JsonTextWriter& out) const {
        std::visit([&](const auto& payload) { platform::json::Encoder::encodeValue(state, payload, out); }, value_);
    }

private:
    using Value = std::variant<BidRequest, BidResponse, BidWinner, BidError>;
    explicit AdData(Value value) : value_(std::move(value)) {}

    Value value_;
};

}  // namespace orbelan

namespace orbelan::platform::json {

/// A payload encodes as the payload's own JSON; it has no decoder.
template <>
struct Codec<orbelan::AdData> {
    static void encode(CodingState& state, const orbelan::AdData& value, JsonTextWriter& out) {
        value.encode(state, out);
    }
};

}  // namespace orbelan::platform::json
