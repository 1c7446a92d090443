#pragma once

// The last step of an auction: from the answers of its endpoints, the winning bid, or the
// inventory's passback markup, or "No available Ad"; records the winner and no-content metrics.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orbelan/Core/Result.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/AdNetwork/DemandSidePlatform.h"
#include "orbelan/Networking/BidResultsBox.h"
#include "orbelan/Networking/Endpoint.h"
#include "orbelan/Models/AdNetwork/Inventory.h"

namespace orbelan {

/// At most one candidate bid per endpoint id.
using CandidateBids = std::map<std::int64_t, Bid>;
/// Candidates as (endpoint id, bid) pairs, ready for ranking.
using RankedBids = std::vector<std::pair<std::int64_t, Bid>>;

/// Puts each answer's candidate (the last bid of its last seat bid that has bids) into candidates
/// under its endpoint id, replacing what was there.
void collectBids(const BidResults& results, CandidateBids& candidates);
/// The candidates priced at or above the inventory's floor (0 without one), compared as floats.
CandidateBids bidsAboveFloor(const CandidateBids& candidates, const Inventory& inventory);
/// Orders pairs by price, highest first; equal prices keep their order.
void sortBidsByPrice(RankedBids& ranked);

/// Chooses the auction's winner and calls completion exactly once, before returning: with the
/// winning bid (recorded as a bidWinner metric), the passback bid (no metric), or, recording a
/// "04"/"NO_CONTENT" bidError first, the failure "No available Ad". A direct-deal endpoint's answer
/// alone counts when the auction has one; among equal prices the first endpoint wins. Runs on the
/// main thread.
void selectWinner(const std::vector<Endpoint>& endpoints, const BidResults& results, const Inventory& inventory,
                  const std::vector<DemandSidePlatform>& platforms, const Container& container,
                  std::int64_t inventoryId, const std::string& requestId, const std::string& anonymousId,
                  const std::function<void(Result<Bid>)>& completion);

}  // namespace orbelan
