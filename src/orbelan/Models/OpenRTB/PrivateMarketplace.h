#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/Deal.h"

namespace orbelan {

/// The impression's private-marketplace object: the private-auction flag and the direct deals.
struct PrivateMarketplace {
    /// 0: all bids are accepted; 1: bids are restricted to the listed deals. Always written.
    std::int64_t privateAuction = 0;
    /// The deals that apply to this impression.
    std::optional<std::vector<Deal>> deals;
    /// Extension, carried as one JSON string.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("private_auction", privateAuction);
        c("deals", deals);
        c("ext", ext);
    }
};

}  // namespace orbelan
