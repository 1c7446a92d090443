#pragma once

// The fan-out of an auction: the bid request goes to every endpoint at once, each answer is kept
// under its endpoint's id or recorded as a bid error, and a dispatch group tells when all are in.

#include <functional>
#include <vector>

#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/AdNetwork/DemandSidePlatform.h"
#include "orbelan/Models/AdNetwork/Inventory.h"
#include "orbelan/Models/OpenRTB/BidRequest.h"
#include "orbelan/Networking/AuctionContext.h"
#include "orbelan/Networking/BidResultsBox.h"
#include "orbelan/Networking/Endpoint.h"

namespace orbelan {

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
/// post-bid has left the auction's group, hands the answers to done on the main queue. The fan-out gives
/// auction a fresh group and results box, and its own callback queue: the posts leave and their metrics
/// are recorded on a serial queue of the auctions, and each answer is handled on the thread the session
/// delivers it on (after every bidRequest metric of the auction), so that the calling thread only starts
/// the auction and the main queue only joins it. The platforms' body and the core's are each encoded
/// once. bidRequest is left as the last post would have left it.
void fanOut(const std::vector<Endpoint>& endpoints, BidRequest& bidRequest, AuctionContext auction,
            std::function<void(BidResults)> done);

}  // namespace orbelan
