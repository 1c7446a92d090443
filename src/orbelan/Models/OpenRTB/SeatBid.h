#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/Bid.h"
#include "platform/Export.h"

namespace orbelan {

/// One buyer seat's bids inside a bid response.
struct ORBELAN_EXPORT SeatBid {
    /// The seat's bids in the order received; required, may be empty.
    std::vector<Bid> bids;
    /// Id of the buyer seat.
    std::optional<std::string> seat;
    /// The bidder's group flag as sent.
    std::optional<std::int64_t> group;
    /// Extension, as one text value (an object here fails the decode).
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("bid", bids);
        c("seat", seat);
        c("group", group);
        c("ext", ext);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
