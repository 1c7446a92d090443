#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Core/JSON.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Models/AdNetwork/DemandSidePlatform.h"
#include "orbelan/Models/AdNetwork/Inventory.h"
#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Models/OpenRTB/BidRequest.h"
#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Networking/AuctionContext.h"
#include "orbelan/Networking/BidResultsBox.h"
#include "orbelan/Networking/Endpoint.h"
#include "orbelan/Networking/ViewAdRequest.h"

namespace orbelan {

/// The stateless client that carries the ad network's operations; one shared instance, safe to
/// call from any thread. The steps of an auction that need no instance are static.
class AdNetworkApiClient {
public:
    /// At most one candidate bid per endpoint id.
    using CandidateBids = std::map<std::int64_t, Bid>;
    /// Candidates as (endpoint id, bid) pairs, ready for ranking.
    using RankedBids = std::vector<std::pair<std::int64_t, Bid>>;

    /// The process-wide client, made on first use and never replaced.
    static AdNetworkApiClient& shared();

    /// The skeleton bid request of every ad load: fresh request, impression and transaction ids
    /// (upper-case UUIDs, in that order), one impression with secure 1, the running app and device,
    /// a user of gender "o", and "ext" holding context (an empty object without one).
    BidRequest makeBidRequest(const std::optional<JSON>& context) const;

    /// The entry of the banner and full-screen formats: refuses the native type at once ("Could not create
    /// native via this function"), otherwise runs requestAd with a skeleton bid request carrying request's
    /// context.
    void loadAd(std::int64_t unitID, std::optional<AdSize> adSize, AdType adType, const AdRequest& request,
                CompletionHandler<Bid> completion) const;

    /// Runs one auction for the container's inventory unitID. The checks come first, in this order: the
    /// blacklist ("Client is in blacklist"), the container ("Not found container"), the inventory
    /// ("Couldn't find any inventory in container"), its format ("Inventory not support this format: " and
    /// adType's raw text) and the ad size (a width or height that is not a finite 64-bit number); a failed
    /// check reaches completion before requestAd returns, on the calling thread. Then the first impression
    /// is filled for adType, user.id becomes the stored anonymous id (or a fresh UUID), the bid request
    /// goes at once to the inventory's platforms and the core endpoint, and completion gets the winner, the
    /// passback bid or "No available Ad" on the main queue. Stops the process when the kit was not started.
    void requestAd(std::int64_t unitID, BidRequest& bidRequest, AdType adType, std::optional<AdSize> adSize,
                   CompletionHandler<Bid> completion) const;

    /// The native format's entry: a skeleton bid request whose first impression carries the Native 1.2
    /// request of nativeRequest as JSON text, then requestAd with the native type. When either cannot be
    /// encoded, completion gets the conversion error naming "NativeAdRequest" before this returns.
    void loadNativeAd(std::int64_t unitID, std::vector<Asset::Request> nativeRequest, const AdRequest& request,
                      CompletionHandler<Bid> completion) const;

    /// The request a ping of url sends: url percent-encoded where it holds characters outside the
    /// URL-query set (valid escapes such as "%20" are kept), then aimed at HTTPS on its host.
    static ViewAdRequest trackerRequest(std::string_view url);
    /// Pings url; completion gets the answer text or the error on the main thread.
    void viewAd(std::string_view url, CompletionHandler<std::string> completion) const;
    /// Fetches the text behind url, unchanged; completion gets it or the error on the main thread.
    void passBack(std::string url, CompletionHandler<std::string> completion) const;

    /// Sends the auction's bid request to one endpoint: gives the first impression the exchange extension
    /// for core and none otherwise, enters the auction's group, posts the request, then records the
    /// bidRequest metric with exactly what was sent; the answer reaches handlePostBidResult through the
    /// auction's callback queue (any queue: the results box takes its own lock), which leaves the group once
    /// whatever happens (an endpoint without URL fails there, before any traffic).
    static void postBid(const Endpoint& endpoint, BidRequest& bidRequest,
                        const std::shared_ptr<const AuctionContext>& auction);
    /// Replaces the first impression's extension with the exchange's: an empty "prebid", "velmox"
    /// with the container and inventory ids, and the request's context.
    static void attachCoreExtension(BidRequest& bidRequest, std::int64_t containerID, std::int64_t inventoryID);
    /// Keeps a decoded answer under the endpoint's id in the auction's results and records the bidResponse
    /// metric, or records a "00" bidError with the failure's description; then leaves the auction's group.
    static void handlePostBidResult(Result<BidResponse> result, const Endpoint& endpoint,
                                    const AuctionContext& auction);

    /// Chooses the auction's winner and calls completion exactly once, before returning: with the
    /// winning bid (recorded as a bidWinner metric), the passback bid (no metric), or, recording a
    /// "04"/"NO_CONTENT" bidError first, the failure "No available Ad". A direct-deal endpoint's answer
    /// alone counts when the auction has one; among equal prices the first endpoint wins. platforms are
    /// the inventory's platforms the endpoints were made from. Runs on the main thread.
    static void selectWinner(const std::vector<Endpoint>& endpoints, const BidResults& results,
                             const Inventory& inventory, const std::vector<DemandSidePlatform>& platforms,
                             const AuctionContext& auction, const std::function<void(Result<Bid>)>& completion);
    /// Puts each answer's candidate (the last bid of its last seat bid that has bids) into candidates
    /// under its endpoint id, replacing what was there.
    static void collectBids(const BidResults& results, CandidateBids& candidates);
    /// The candidates priced at or above the inventory's floor (0 without one), compared as floats.
    static CandidateBids bidsAboveFloor(const CandidateBids& candidates, const Inventory& inventory);
    /// Orders pairs by price, highest first; equal prices keep their order.
    static void sortBidsByPrice(RankedBids& ranked);

private:
    AdNetworkApiClient() = default;
};

}  // namespace orbelan
