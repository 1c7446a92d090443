#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbelan {

/// One direct deal of a private marketplace.
struct Deal {
    /// The deal's id.
    std::string id;
    /// Minimum bid per thousand impressions: an integer, unlike OpenRTB 2.5's float.
    std::int64_t bidFloor = 0;
    /// Currency of the floor (ISO 4217); required, there is no default currency.
    std::string bidFloorCurrency;
    /// Auction type for this deal, overriding the request's.
    std::optional<std::int64_t> at;
    /// Buyer seats allowed to bid on this deal ("wseat").
    std::optional<std::vector<std::string>> whiteListSeatIDs;
    /// Advertiser domains allowed to bid on this deal ("wadomain").
    std::optional<std::vector<std::string>> advertiserDomains;
    /// Extension, carried as one JSON string.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("bidfloor", bidFloor);
        c("bidfloorcur", bidFloorCurrency);
        c("at", at);
        c("wseat", whiteListSeatIDs);
        c("wadomain", advertiserDomains);
        c("ext", ext);
    }
};

}  // namespace orbelan
