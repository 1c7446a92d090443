#include "orbelan/Networking/PostBid.h"

#include <memory>
#include <string>

#include <utility>
#include <vector>

#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/PostBidRequest.h"
#include "orbelan/Storage/AdData.h"
#include "platform/dispatch/DispatchQueue.h"

namespace orbelan {

void AdNetworkApiClient::attachCoreExtension(BidRequest& bidRequest, std::int64_t containerID,
                                             std::int64_t inventoryID) {
    Impression::Extension extension;
    extension.preBid = PreBid{};
    Impression::Extension::QuorvantAd exchange;
    exchange.headerBids = std::vector<std::string>{};
    exchange.containerID = containerID;
    exchange.inventoryID = inventoryID;
    extension.quorvantAds = std::move(exchange);
    if (bidRequest.ext) extension.context = bidRequest.ext->context;
    if (!bidRequest.impression.empty()) bidRequest.impression.front().ext = std::move(extension);
}

void AdNetworkApiClient::postBid(const Endpoint& endpoint, BidRequest& bidRequest,
                                 const std::shared_ptr<const AuctionContext>& auction) {
    auction->group->enter();
    if (endpoint.type == Endpoint::kTypeCore) {
        attachCoreExtension(bidRequest, auction->container->id, auction->inventoryID);
    } else if (!bidRequest.impression.empty()) {
        bidRequest.impression.front().ext.reset();
    }
    PostBidRequest request(endpoint.url, bidRequest);
    auction->recordMetric(BatchType::bidRequest, AdData::bidRequest(bidRequest));
    Session::sharedInstance()->send(request, auction->callbackQueue, [endpoint, auction](Result<BidResponse> result) {
        handlePostBidResult(std::move(result), endpoint, *auction);
    });
}

void AdNetworkApiClient::handlePostBidResult(Result<BidResponse> result, const Endpoint& endpoint,
                                             const AuctionContext& auction) {
    if (const BidResponse* response = result.ifSuccess()) {
        auction.results->store(endpoint.id, *response);
        auction.recordMetric(BatchType::bidResponse, AdData::bidResponse(*response));
    } else {
        AdData::BidError error;
        error.bidRequestId = auction.requestId;
        error.dspId = endpoint.id;
        error.dspName = endpoint.name;
        error.errorCode = "00";
        error.errorReason = result.error().errorDescription().value_or("Unknown");
        error.isHeaderBidding = endpoint.isHeaderBidding;
        auction.recordMetric(BatchType::bidError, AdData::bidError(std::move(error)));
    }
    auction.group->leave();
}

AuctionTargets makeAuctionTargets(const Container& container, const Inventory& inventory) {
    AuctionTargets targets;
    if (inventory.platforms) {
        for (DemandSidePlatform platform : *inventory.platforms) {
            platform.url.reset();
            if (container.platforms) {
                for (const auto& known : *container.platforms) {
                    if (known.id == platform.id) {
                        platform.url = known.url;
                        break;
                    }
                }
            }
            targets.endpoints.emplace_back(platform);
            targets.platforms.push_back(std::move(platform));
        }
    }
    Endpoint core;
    core.id = Endpoint::kCoreID;
    core.name = Endpoint::kTypeCore;
    core.url = container.core.url;
    core.type = Endpoint::kTypeCore;
    targets.endpoints.push_back(std::move(core));
    return targets;
}

void fanOut(const std::vector<Endpoint>& endpoints, BidRequest& bidRequest, AuctionContext auction,
            std::function<void(BidResults)> done) {
    auction.group = platform::DispatchGroup::make();
    auction.results = std::make_shared<BidResultsBox>();
    auto shared = std::make_shared<const AuctionContext>(std::move(auction));
    for (const auto& endpoint : endpoints) AdNetworkApiClient::postBid(endpoint, bidRequest, shared);
    shared->group->notify(platform::DispatchQueue::main(),
                          [results = shared->results, done = std::move(done)] { done(results->take()); });
}

}  // namespace orbelan
