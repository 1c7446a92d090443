#include "orbelan/Networking/PostBid.h"

#include <algorithm>
#include <utility>

#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Models/Metrics/AdData.h"
#include "orbelan/Networking/BidMetricSink.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/PostBidRequest.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonWriter.h"

namespace orbelan {
namespace {

void recordMetric(const Container& container, BatchType name, const std::string& requestId, AdData data,
                  const std::string& anonymousId) {
    if (!container.configurationID) return;  // set-up always stores one; see WinnerSelection
    if (auto sink = BidMetricSink::shared()) {
        sink->addBatch(name, *container.configurationID, requestId, std::move(data), anonymousId);
    }
}

// A post-bid's request and its JSON, written once and shared by every post that sends them.
struct PostBidBody {
    std::shared_ptr<const BidRequest> request;
    std::shared_ptr<const std::string> json;  // absent when the request does not encode: the post then fails
};

PostBidBody writtenBody(BidRequest request) {
    PostBidBody body{std::make_shared<const BidRequest>(std::move(request)), nullptr};
    if (auto encoded = platform::json::encode(*body.request); encoded && encoded->ifObject()) {
        body.json = std::make_shared<const std::string>(platform::writeJson(*encoded));
    }
    return body;
}

void sendPostBid(const Endpoint& endpoint, const PostBidBody& body, const std::shared_ptr<platform::DispatchGroup>& group,
                 const std::shared_ptr<const Container>& container, const std::string& requestId,
                 const std::string& anonymousId, CallbackQueue callbackQueue,
                 const std::shared_ptr<BidResults>& results) {
    group->enter();
    PostBidRequest request = body.json ? PostBidRequest(endpoint.url, body.request, body.json)
                                       : PostBidRequest(endpoint.url, *body.request);
    Session::sharedInstance()->send(
        request, std::move(callbackQueue),
        [results, endpoint, container, requestId, anonymousId, group](Result<BidResponse> result) {
            handlePostBidResult(std::move(result), results, endpoint, *container, requestId, anonymousId, group);
        });
    // The post is on its way before its metric is written.
    recordMetric(*container, BatchType::bidRequest, requestId, AdData::bidRequest(*body.request), anonymousId);
}

// Where auctions post their bids and handle the answers, away from the thread that asked for the ad.
const std::shared_ptr<platform::DispatchQueue>& auctionQueue() {
    static const auto queue = platform::DispatchQueue::make("orbelan.auction");
    return queue;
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
             const std::shared_ptr<BidResults>& results) {
    if (endpoint.type == Endpoint::kTypeCore) {
        attachCoreExtension(bidRequest, container->id, inventoryID);
    } else if (!bidRequest.impression.empty()) {
        bidRequest.impression.front().ext.reset();
    }
    sendPostBid(endpoint, writtenBody(bidRequest), group, container, requestId, anonymousId, std::move(callbackQueue),
                results);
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
            const std::string& anonymousId, std::function<void(std::shared_ptr<BidResults>)> done) {
    // What each post would leave in the request, the last one's state stays in it, as if each had
    // changed it in turn: the platforms' form without an impression extension, the core's with one.
    BidRequest platformForm = bidRequest;
    BidRequest coreForm = bidRequest;
    if (!platformForm.impression.empty()) platformForm.impression.front().ext.reset();
    attachCoreExtension(coreForm, container->id, inventoryID);
    if (!endpoints.empty()) bidRequest = endpoints.back().type == Endpoint::kTypeCore ? coreForm : platformForm;

    auctionQueue()->async([endpoints, platformForm = std::move(platformForm), coreForm = std::move(coreForm),
                           container, anonymousId, done = std::move(done)]() mutable {
        // Each form is encoded once; its bytes go to every endpoint that gets that form.
        const bool anyPlatform = std::any_of(endpoints.begin(), endpoints.end(),
                                             [](const Endpoint& e) { return e.type != Endpoint::kTypeCore; });
        const bool anyCore = std::any_of(endpoints.begin(), endpoints.end(),
                                         [](const Endpoint& e) { return e.type == Endpoint::kTypeCore; });
        const std::string requestId = platformForm.id;
        const PostBidBody platformBody = anyPlatform ? writtenBody(std::move(platformForm)) : PostBidBody{};
        const PostBidBody coreBody = anyCore ? writtenBody(std::move(coreForm)) : PostBidBody{};
        auto group = platform::DispatchGroup::make();
        auto results = std::make_shared<BidResults>();
        // The answers come back to this queue too: the main thread only joins them.
        const auto answers = CallbackQueue::dispatch(auctionQueue());
        for (const auto& endpoint : endpoints) {
            sendPostBid(endpoint, endpoint.type == Endpoint::kTypeCore ? coreBody : platformBody, group, container,
                        requestId, anonymousId, answers, results);
        }
        group->notify(platform::DispatchQueue::main(), [results, done = std::move(done)] { done(results); });
    });
}

void handlePostBidResult(Result<BidResponse> result, const std::shared_ptr<BidResults>& results,
                         const Endpoint& endpoint, const Container& container, const std::string& requestId,
                         const std::string& anonymousId, const std::shared_ptr<platform::DispatchGroup>& group) {
    if (const BidResponse* response = result.ifSuccess()) {
        (*results)[endpoint.id] = *response;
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
