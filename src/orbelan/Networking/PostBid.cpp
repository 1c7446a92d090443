#include "orbelan/Networking/PostBid.h"

#include <utility>

#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/PostBidRequest.h"
#include "orbelan/Storage/AdData.h"
#include "orbelan/Storage/BatchController.h"
#include "platform/dispatch/DispatchQueue.h"

namespace orbelan {
namespace {

void recordMetric(const Container& container, BatchType name, const std::string& requestId, AdData data,
                  const std::string& anonymousId) {
    if (!container.configurationID) return;  // set-up always stores one; see WinnerSelection
    BatchController::shared()->addBatch(name, *container.configurationID, requestId, std::move(data), anonymousId);
}

}  // namespace

void attachCoreExtension(BidRequest& bidRequest, std::int64_t containerID, std::int64_t inventoryID) {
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

void postBid(const Endpoint& endpoint, const std::shared_ptr<platform::DispatchGroup>& group, BidRequest& bidRequest,
             const std::shared_ptr<const Container>& container, std::int64_t inventoryID,
             const std::string& requestId, const std::string& anonymousId, CallbackQueue callbackQueue,
             const std::shared_ptr<BidResultsBox>& results) {
    group->enter();
    if (endpoint.type == Endpoint::kTypeCore) {
        attachCoreExtension(bidRequest, container->id, inventoryID);
    } else if (!bidRequest.impression.empty()) {
        bidRequest.impression.front().ext.reset();
    }
    PostBidRequest request(endpoint.url, bidRequest);
    recordMetric(*container, BatchType::bidRequest, requestId, AdData::bidRequest(bidRequest), anonymousId);
    Session::sharedInstance()->send(
        request, std::move(callbackQueue),
        [results, endpoint, container, requestId, anonymousId, group](Result<BidResponse> result) {
            handlePostBidResult(std::move(result), results, endpoint, *container, requestId, anonymousId, group);
        });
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

void fanOut(const std::vector<Endpoint>& endpoints, BidRequest& bidRequest,
            const std::shared_ptr<const Container>& container, std::int64_t inventoryID,
            const std::string& anonymousId, CallbackQueue callbackQueue,
            std::function<void(BidResults)> done) {
    auto group = platform::DispatchGroup::make();
    auto results = std::make_shared<BidResultsBox>();
    const std::string requestId = bidRequest.id;
    for (const auto& endpoint : endpoints) {
        postBid(endpoint, group, bidRequest, container, inventoryID, requestId, anonymousId, callbackQueue, results);
    }
    group->notify(platform::DispatchQueue::main(), [results, done = std::move(done)] { done(results->take()); });
}

void handlePostBidResult(Result<BidResponse> result, const std::shared_ptr<BidResultsBox>& results,
                         const Endpoint& endpoint, const Container& container, const std::string& requestId,
                         const std::string& anonymousId, const std::shared_ptr<platform::DispatchGroup>& group) {
    if (const BidResponse* response = result.ifSuccess()) {
        results->store(endpoint.id, *response);
        recordMetric(container, BatchType::bidResponse, requestId, AdData::bidResponse(*response), anonymousId);
    } else {
        AdData::BidError error;
        error.bidRequestId = requestId;
        error.dspId = endpoint.id;
        error.dspName = endpoint.name;
        error.errorCode = "00";
        error.errorReason = result.error().errorDescription().value_or("Unknown");
        error.isHeaderBidding = endpoint.isHeaderBidding;
        recordMetric(container, BatchType::bidError, requestId, AdData::bidError(std::move(error)), anonymousId);
    }
    group->leave();
}

}  // namespace orbelan
