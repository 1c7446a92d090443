/*
 * Narrows the endpoints' answers to one result in steps: one candidate per endpoint, the floor
 * check, a ranking by price, then the top bid. selectWinner() runs these steps in order, and the
 * helpers pass plain maps and vectors between them. When no bid is left, it falls back to the
 * inventory's passback markup and, without that, to a failure. Each of the three outcomes calls
 * completion once, and a metric, where there is one, is recorded before that call.
 */
#include "orbelan/Networking/AdNetworkApiClient.h"

// Winner selection, the last step of every auction: the winning bid, the passback or "No available Ad".

#include <algorithm>
#include <set>

#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Models/Metrics/AdData.h"
#include "platform/system/UUID.h"

namespace orbelan {
namespace {

// The candidate of one answer: its last bid of its last seat bid that has bids.
void collectAnswer(std::int64_t endpointId, const BidResponse& response,
                   AdNetworkApiClient::CandidateBids& candidates) {
    if (!response.seatBids) return;
    for (const auto& seatBid : *response.seatBids) {
        // Each bid overwrites the one before it: seat bids holding [a, b], [c] and [] leave c,
        // whatever the prices.
        for (const auto& bid : seatBid.bids) candidates.insert_or_assign(endpointId, bid);
    }
}

}  // namespace

void AdNetworkApiClient::collectBids(const BidResults& results, CandidateBids& candidates) {
    for (const auto& [endpointId, response] : results) collectAnswer(endpointId, response, candidates);
}

AdNetworkApiClient::CandidateBids AdNetworkApiClient::bidsAboveFloor(const CandidateBids& candidates,
                                                                     const Inventory& inventory) {
    const float floor = inventory.floorPrice.value_or(0.0f);
    CandidateBids passing;
    for (const auto& [endpointId, bid] : candidates) {
        // The floor itself passes: at 0.5, a bid of 0.5 stays. Without a floor, a bid priced 0
        // stays too.
        if (bid.price >= floor) passing.emplace(endpointId, bid);
    }
    return passing;
}

void AdNetworkApiClient::sortBidsByPrice(RankedBids& ranked) {
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second.price > b.second.price; });
}

void AdNetworkApiClient::selectWinner(const std::vector<Endpoint>& endpoints, const BidResults& results,
                                      const Inventory& inventory, const std::vector<DemandSidePlatform>& platforms,
                                      const AuctionContext& auction,
                                      const std::function<void(Result<Bid>)>& completion) {
    CandidateBids candidates;
    // Only the first direct deal in endpoint order is looked at.
    auto directDeal = std::find_if(endpoints.begin(), endpoints.end(), [](const Endpoint& e) { return e.directDeal; });
    if (directDeal != endpoints.end()) {
        // A direct deal's answer alone counts, even when it has no usable bid.
        if (auto answer = results.find(directDeal->id); answer != results.end()) {
            collectAnswer(answer->first, answer->second, candidates);
        }
    } else {
        collectBids(results, candidates);
    }
    CandidateBids passing = bidsAboveFloor(candidates, inventory);

    // Ranked in endpoint order first, so that the stable sort lets the first endpoint win a tie.
    RankedBids ranked;
    ranked.reserve(passing.size());
    // Ids already ranked, so that an endpoint listed twice adds its bid once.
    std::set<std::int64_t> taken;
    // The passing map is ordered by id, not by endpoint. With endpoints 7 and 3 both bidding 1.20,
    // this loop puts 7 first, and it wins.
    for (const auto& endpoint : endpoints) {
        auto found = passing.find(endpoint.id);
        if (found != passing.end() && taken.insert(endpoint.id).second)
            ranked.emplace_back(found->first, found->second);
    }
    // Bids whose id is not among the endpoints still compete, but come last and so lose a tie to a
    // listed endpoint.
    for (const auto& [endpointId, bid] : passing) {
        if (taken.insert(endpointId).second) ranked.emplace_back(endpointId, bid);
    }
    sortBidsByPrice(ranked);

    if (!ranked.empty()) {
        // Moves the top pair out of ranked, whose front must not be read afterwards.
        auto [endpointId, winner] = std::move(ranked.front());
        AdData::BidWinner metric;
        metric.id = winner.id;
        metric.impressionId = winner.impressionID;
        metric.price = winner.price;
        metric.adMarkup = winner.adMarkup;
        // Endpoint ids are matched against platform ids. Without a match the metric goes out with
        // no platform id or name set here.
        auto platform = std::find_if(platforms.begin(), platforms.end(),
                                     [id = endpointId](const DemandSidePlatform& p) { return p.id == id; });
        if (platform != platforms.end()) {
            metric.dspId = platform->id;
            metric.dspName = platform->name;
        }
        metric.isHeaderBidding = false;
        metric.containerId = auction.container->id;
        metric.inventoryId = auction.inventoryID;
        auction.recordMetric(BatchType::bidWinner, AdData::bidWinner(std::move(metric)));
        // The metric's fields were copied from winner above, as the next line moves it away.
        winner.requestId = auction.requestId;
        completion(Result<Bid>::success(std::move(winner)));
        return;
    }

    const auto& passBack = inventory.metadata.passBack;
    if (passBack && !passBack->empty()) {
        // The passback bid gets fresh ids and a price of 0. It never goes through the floor check,
        // so it is delivered even when the floor is higher.
        Bid bid(platform::uuidString(), platform::uuidString(), 0.0f, *passBack, auction.requestId);
        completion(Result<Bid>::success(std::move(bid)));
        return;
    }

    AdData::BidError metric;
    metric.bidRequestId = auction.requestId;
    metric.errorCode = "04";
    metric.errorReason = "NO_CONTENT";
    metric.isHeaderBidding = false;
    auction.recordMetric(BatchType::bidError, AdData::bidError(std::move(metric)));
    completion(Result<Bid>::failure(
        OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError("No available Ad"))));
}

}  // namespace orbelan
