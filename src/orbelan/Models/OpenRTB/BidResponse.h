#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/NoBidReasonCode.h"
#include "orbelan/Models/OpenRTB/SeatBid.h"
#include "platform/Export.h"

namespace orbelan {

/// The OpenRTB 2.5 bid response of one bidding endpoint. Any decode failure inside it, down to a
/// single bid, fails the whole response; an "ext" on the response is not kept.
struct ORBELAN_EXPORT BidResponse {
    /// Id of the bid request this answers.
    std::string id;
    /// The seats' bids; absent or empty when nothing is bid.
    std::optional<std::vector<SeatBid>> seatBids;
    /// The bidder's own id for this response.
    std::optional<std::string> bidID;
    /// Currency of the bid prices, as sent.
    std::optional<std::string> currency;
    /// The bidder's opaque data.
    std::optional<std::string> customData;
    /// Why the bidder did not bid.
    std::optional<NoBidReasonCode> noBidReasonCode;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("seatbid", seatBids);
        c("bidid", bidID);
        c("cur", currency);
        c("customdata", customData);
        c("nbr", noBidReasonCode);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
