#pragma once

#include <cstdint>
#include <string>

namespace orbelan {

struct DemandSidePlatform;

/// One post-bid target of an auction: a demand-side platform, or the network's own core endpoint.
struct Endpoint {
    /// Type of a demand-side platform's endpoint.
    static constexpr const char* kTypeDSP = "dsp";
    /// Type (and name) of the network's own endpoint.
    static constexpr const char* kTypeCore = "core";
    /// Id of the core endpoint.
    static constexpr std::int64_t kCoreID = -1;

    /// The platform's id, -1 for core; the key of the auction's results.
    std::int64_t id = 0;
    /// The platform's name, "unknown" when it has none; "core" for the core endpoint.
    std::string name;
    /// Where the bid request is posted; empty when the platform has no bidding URL.
    std::string url;
    /// "dsp" or "core".
    std::string type;
    /// The platform is a direct deal.
    bool directDeal = false;
    /// The platform bids with header bidding.
    bool isHeaderBidding = false;

    Endpoint() = default;
    /// The endpoint of a platform whose url is already its bidding URL.
    explicit Endpoint(const DemandSidePlatform& platform);
};

}  // namespace orbelan
