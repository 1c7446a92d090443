#pragma once

// The fan-out of an auction: the bid request goes to every endpoint at once, each answer is kept
// under its endpoint's id or recorded as a bid error, and a dispatch group tells when all are in.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orbelan/Core/CallbackQueue.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Models/OpenRTB/BidRequest.h"
#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/AdNetwork/Inventory.h"
#include "orbelan/Networking/Endpoint.h"
#include "orbelan/Networking/WinnerSelection.h"
#include "platform/dispatch/DispatchGroup.h"

namespace orbelan {

/// Sends the auction's bid request to one endpoint: enters group, gives the first impression the
/// exchange extension for core and none otherwise, records the bidRequest metric with exactly what
/// is sent, and posts it; the answer reaches handlePostBidResult through callbackQueue, which
/// leaves group once whatever happens (an endpoint without URL fails there, before any traffic).
void postBid(const Endpoint& endpoint, const std::shared_ptr<platform::DispatchGroup>& group, BidRequest& bidRequest,
             const std::shared_ptr<const Container>& container, std::int64_t inventoryID,
             const std::string& requestId, const std::string& anonymousId, CallbackQueue callbackQueue,
             const std::shared_ptr<BidResultsBox>& results);

/// Replaces the first impression's extension with the exchange's: an empty "prebid", "velmox"
/// with the container and inventory ids, and the request's context.
void attachCoreExtension(BidRequest& bidRequest, std::int64_t containerID, std::int64_t inventoryID);

/// Keeps a decoded answer under the endpoint's id and records the bidResponse metric, or records a
/// "00" bidError with the failure's description; then leaves group.
void handlePostBidResult(Result<BidResponse> result, const std::shared_ptr<BidResultsBox>& results,
                         const Endpoint& endpoint, const Container& container, const std::string& requestId,
                         const std::string& anonymousId, const std::shared_ptr<platform::DispatchGroup>& group);

/// The post-bid targets of one inventory.
struct AuctionTargets {
    /// The inventory's platforms in its order, each with the bidding URL of the container directory's
    /// first entry of the same id (none when the directory has no such entry).
    std::vector<DemandSidePlatform> platforms;
    /// One endpoint per platform, in the same order, then the core endpoint.
    std::vector<Endpoint> endpoints;
};

/// The platforms and endpoints an auction for inventory posts to.
AuctionTargets makeAuctionTargets(const Container& container, const Inventory& inventory);

/// Posts bidRequest to every endpoint in order (all before any answer is awaited) and, once every
/// post-bid has left the auction's group, hands the answers to done on the main queue. Answers may be
/// delivered on any callbackQueue, concurrent ones included.
void fanOut(const std::vector<Endpoint>& endpoints, BidRequest& bidRequest,
            const std::shared_ptr<const Container>& container, std::int64_t inventoryID,
            const std::string& anonymousId, CallbackQueue callbackQueue, std::function<void(BidResults)> done);

}  // namespace orbelan
