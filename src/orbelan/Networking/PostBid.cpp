#include "orbelan/Networking/PostBid.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Models/Metrics/AdData.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/PostBidRequest.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/json/Coding.h"
#include "platform/thread/Mutex.h"

namespace orbelan {
namespace {

// A post-bid's request and its JSON, written once and shared by every post that sends them.
struct PostBidBody {
    std::shared_ptr<const BidRequest> request;
    std::shared_ptr<const std::string> json;  // absent when the request does not encode: the post then fails
};

PostBidBody writtenBody(BidRequest request) {
    PostBidBody body{std::make_shared<const BidRequest>(std::move(request)), nullptr};
    // Written straight to text, in the same form the request's own parameters would take.
    if (auto encoded = platform::json::encodeText(*body.request)) {
        body.json = std::make_shared<const std::string>(std::move(*encoded));
    }
    return body;
}

// Holds the answers that arrive while the fan-out is still posting, so that every bidRequest metric of an
// auction is recorded before any of its answers' metrics, as when the answers waited for the posting
// thread; answers that come later are handled at once, on the thread that delivers them.
class AnswerGate {
public:
    // Handles answer now, or once open() has run.
    void pass(std::function<void()> answer) EXCLUDES(mutex_) {
        {
            platform::MutexLock lock(mutex_);
            if (!open_) {
                held_.push_back(std::move(answer));
                return;
            }
        }
        answer();
    }
    // Handles the held answers, in the order they came, and every later one at once.
    void open() EXCLUDES(mutex_) {
        std::vector<std::function<void()>> held;
        {
            platform::MutexLock lock(mutex_);
            open_ = true;
            held.swap(held_);
        }
        for (auto& answer : held) answer();
    }

private:
    platform::Mutex mutex_;
    bool open_ GUARDED_BY(mutex_) = false;
    std::vector<std::function<void()>> held_ GUARDED_BY(mutex_);
};

// Posts body to endpoint; the answer reaches handlePostBidResult through gate, or through the auction's
// callback queue when there is no gate. The bidRequest metric is the caller's to record.
void sendPostBid(const Endpoint& endpoint, const PostBidBody& body,
                 const std::shared_ptr<const AuctionContext>& auction, const std::shared_ptr<AnswerGate>& gate) {
    auction->group->enter();
    PostBidRequest request =
        body.json ? PostBidRequest(endpoint.url, body.request, body.json) : PostBidRequest(endpoint.url, *body.request);
    Session::sharedInstance()->send(
        request, auction->callbackQueue, [endpoint, auction, gate](Result<BidResponse> result) {
            if (!gate) return AdNetworkApiClient::handlePostBidResult(std::move(result), endpoint, *auction);
            gate->pass([endpoint, auction, result = std::move(result)]() mutable {
                AdNetworkApiClient::handlePostBidResult(std::move(result), endpoint, *auction);
            });
        });
}

void recordPost(const PostBidBody& body, const AuctionContext& auction) {
    auction.recordMetric(BatchType::bidRequest, AdData::bidRequest(*body.request));
}

// Where auctions post their bids and record their metrics, away from the thread that asked for the ad.
const std::shared_ptr<platform::DispatchQueue>& auctionQueue() {
    static const auto queue = platform::DispatchQueue::make("orbelan.auction");
    return queue;
}

}  // namespace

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
    if (endpoint.type == Endpoint::kTypeCore) {
        attachCoreExtension(bidRequest, auction->container->id, auction->inventoryID);
    } else if (!bidRequest.impression.empty()) {
        bidRequest.impression.front().ext.reset();
    }
    const PostBidBody body = writtenBody(bidRequest);
    sendPostBid(endpoint, body, auction, nullptr);
    // The post is on its way before its metric is written.
    recordPost(body, *auction);
}

void AdNetworkApiClient::handlePostBidResult(Result<BidResponse> result, const Endpoint& endpoint,
                                             const AuctionContext& auction) {
    if (result.isSuccess()) {
        // One copy for the results; the metric takes the answer itself.
        BidResponse response = std::move(result).value();
        auction.results->store(endpoint.id, response);
        auction.recordMetric(BatchType::bidResponse, AdData::bidResponse(std::move(response)));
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
    // What each post would leave in the request, the last one's state stays in it, as if each had
    // changed it in turn: the platforms' form without an impression extension, the core's with one.
    BidRequest platformForm = bidRequest;
    BidRequest coreForm = bidRequest;
    if (!platformForm.impression.empty()) platformForm.impression.front().ext.reset();
    AdNetworkApiClient::attachCoreExtension(coreForm, auction.container->id, auction.inventoryID);
    if (!endpoints.empty()) bidRequest = endpoints.back().type == Endpoint::kTypeCore ? coreForm : platformForm;

    auction.group = platform::DispatchGroup::make();
    auction.results = std::make_shared<BidResultsBox>();
    // The answers are handled where the session delivers them, without another hop: the main thread only
    // joins them.
    auction.callbackQueue = CallbackQueue::untouch();
    auctionQueue()->async([endpoints, platformForm = std::move(platformForm), coreForm = std::move(coreForm),
                           auction = std::make_shared<const AuctionContext>(std::move(auction)),
                           done = std::move(done)]() mutable {
        // Each form is encoded once; its bytes go to every endpoint that gets that form.
        const bool anyPlatform = std::any_of(endpoints.begin(), endpoints.end(),
                                             [](const Endpoint& e) { return e.type != Endpoint::kTypeCore; });
        const bool anyCore = std::any_of(endpoints.begin(), endpoints.end(),
                                         [](const Endpoint& e) { return e.type == Endpoint::kTypeCore; });
        const PostBidBody platformBody = anyPlatform ? writtenBody(std::move(platformForm)) : PostBidBody{};
        const PostBidBody coreBody = anyCore ? writtenBody(std::move(coreForm)) : PostBidBody{};
        auto gate = std::make_shared<AnswerGate>();
        const auto bodyOf = [&](const Endpoint& endpoint) -> const PostBidBody& {
            return endpoint.type == Endpoint::kTypeCore ? coreBody : platformBody;
        };
        // Every post is on its way before the first metric is written: the last bidder does not wait for
        // the metrics of all the others.
        for (const auto& endpoint : endpoints) sendPostBid(endpoint, bodyOf(endpoint), auction, gate);
        // Endpoints in a row that were sent the same body have the same metric, written once.
        for (auto run = endpoints.begin(); run != endpoints.end();) {
            const PostBidBody& body = bodyOf(*run);
            const auto end = std::find_if(run, endpoints.end(), [&](const Endpoint& e) { return &bodyOf(e) != &body; });
            auction->recordMetrics(static_cast<std::size_t>(end - run), BatchType::bidRequest,
                                   AdData::bidRequest(*body.request));
            run = end;
        }
        gate->open();
        auction->group->notify(platform::DispatchQueue::main(),
                               [results = auction->results, done = std::move(done)] { done(results->take()); });
    });
}

}  // namespace orbelan
