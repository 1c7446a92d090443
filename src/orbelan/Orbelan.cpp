#include "orbelan/Orbelan.h"

#include <memory>
#include <utility>

#include "orbelan/Core/OrbelanSDKError.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/BidMetricSink.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/PostBid.h"
#include "orbelan/Storage/BatchController.h"
#include "platform/dispatch/Shutdown.h"
#include "platform/system/UUID.h"

namespace orbelan {
namespace {

void fail(const CompletionHandler<Bid>& completion, const char* text) {
    completion(
        Result<Bid>::failure(OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError(text))));
}

}  // namespace

Orbelan::Environment Orbelan::environment() { return currentEnvironment(); }

void Orbelan::setEnvironment(Environment environment) { setCurrentEnvironment(environment); }

bool Orbelan::setEnvironment(std::int64_t raw) {
    auto environment = environmentFromRaw(raw);
    if (!environment) return false;
    setCurrentEnvironment(*environment);
    return true;
}

void Orbelan::updateEndpoints() { orbelan::updateEndpoints(); }

void Orbelan::startAdNetwork(std::string writeKey, CompletionHandler<Container> completion) {
    Session::setSharedInstance(Session::make());
    AdNetwork::setSharedInstance(AdNetwork::make());
    BidMetricSink::setShared(BatchController::shared());
    AdNetwork::sharedInstance()->setup(std::move(writeKey), std::move(completion));
}

std::optional<Container> Orbelan::adNetworkContainer() { return AdNetwork::sharedInstance()->container(); }

void Orbelan::runAuction(std::int64_t unitID, const AdRequest& request, CompletionHandler<Bid> completion) {
    auto stored = AdNetwork::sharedInstance()->container();
    if (!stored) return fail(completion, "Not found container");
    auto container = std::make_shared<const Container>(std::move(*stored));
    const Inventory* unit = container->inventory(unitID);
    if (!unit) return fail(completion, "Couldn't find any inventory in container");

    auto targets = std::make_shared<const AuctionTargets>(makeAuctionTargets(*container, *unit));
    BidRequest bidRequest = AdNetworkApiClient::shared().makeBidRequest(request.context());
    const std::string userId = platform::uuidString();
    bidRequest.user.id = userId;
    const AuctionContext auction{
        .container = container, .inventoryID = unitID, .requestId = bidRequest.id, .anonymousId = userId};
    fanOut(targets->endpoints, bidRequest, auction,
           [targets, auction, inventory = *unit, completion = std::move(completion)](BidResults results) {
               AdNetworkApiClient::selectWinner(targets->endpoints, results, inventory, targets->platforms, auction,
                                                completion);
           });
}

bool Orbelan::shutdown(std::chrono::milliseconds bound) { return platform::shutdownThreads(bound); }

}  // namespace orbelan
