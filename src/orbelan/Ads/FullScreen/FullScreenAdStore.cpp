/*
 * Runs an auction for one inventory and keeps the winner for a later presentation. A load looks up
 * the inventory, asks the API client for a bid at that inventory's size, and passes the answer to
 * the result handler, which stores it directly or first swaps its markup for fetched passback
 * text. The mutex guards only the stored pair, so it is not held during network work or while a
 * completion runs.
 */
#include "orbelan/Ads/FullScreen/FullScreenAdStore.h"

#include <string>
#include <utility>

#include "orbelan/Ads/WinningBid.h"
#include "orbelan/Networking/AdController.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/foundation/DomainError.h"

namespace orbelan {
namespace {

// The platform error the full-screen formats answer with when they cannot even start an auction.
AnyError notFound(const std::string& text) {
    sdkPrint(text);
    return AnyError(platform::DomainError{"", 401, text});
}

}  // namespace

// Returns a copy made under the lock, so a load that finishes later cannot change what the caller
// holds.
std::optional<Bid> FullScreenAdStore::bid() const {
    platform::MutexLock lock(mutex_);
    return bid_;
}

std::optional<AdSize> FullScreenAdStore::size() const {
    platform::MutexLock lock(mutex_);
    return size_;
}

void FullScreenAdStore::store(Bid bid, AdSize size) {
    platform::MutexLock lock(mutex_);
    bid_ = std::move(bid);
    size_ = std::move(size);
}

void FullScreenAdStore::load(std::int64_t adUnitID, std::optional<AdType> adType, std::optional<AdRequest> context,
                             Completion completion) {
    auto network = AdNetwork::sharedInstance();  // stops the process before start-up
    auto container = network->container();
    if (!container) {
        completion(false, notFound("Not found container"));
        return;
    }
    const Inventory* inventory = container->inventory(adUnitID);
    if (!inventory) {
        completion(false, notFound("Couldn't find any inventory in container"));
        return;
    }
    // The size comes from the inventory's metadata: a width of 320 and a height of 480 become
    // 320.0 by 480.0. A size that forCustom refuses ends the load before any auction.
    auto size = AdSize::forCustom(static_cast<double>(inventory->metadata.width),
                                  static_cast<double>(inventory->metadata.height));
    if (size.isFailure()) {
        completion(false, AnyError(size.error()));
        return;
    }
    const AdRequest request = context ? std::move(*context) : AdRequest();
    // The callback captures this as a raw pointer, so the store must outlive every pending load.
    AdNetworkApiClient::shared().loadAd(adUnitID, size.value(), adType.value_or(AdType::banner), request,
                                        [this, size = size.value(), completion](Result<Bid> result) {
                                            handleAdResult(std::move(result), size, completion);
                                        });
}

// A failed auction or passback fetch leaves the previously stored bid and size in place, because
// store() runs only once the final markup is known.
void FullScreenAdStore::handleAdResult(Result<Bid> result, const AdSize& size, const Completion& completion) {
    if (result.isFailure()) {
        completion(false, AnyError(result.error()));
        return;
    }
    Bid bid = std::move(result).value();
    if (auto address = bid.adMarkup ? passbackAddress(*bid.adMarkup) : std::nullopt) {
        AdController::shared();
        AdNetworkApiClient::shared().passBack(
            address->absoluteString(), [this, bid, size, completion](Result<std::string> fetched) {
                AdController::forwardPassbackResult(std::move(fetched),
                                                    [this, bid, size, completion](Result<std::string> text) mutable {
                                                        if (text.isFailure()) {
                                                            completion(false, AnyError(text.error()));
                                                            return;
                                                        }
                                                        // The fetched text replaces only the markup; price
                                                        // and request id stay those of the auction's winner.
                                                        // The lambda is mutable so that its own copy of the
                                                        // bid can be changed and moved.
                                                        bid.adMarkup = std::move(text).value();
                                                        store(std::move(bid), size);
                                                        completion(true, std::nullopt);
                                                    });
            });
    } else {
        store(bid, size);
        completion(true, std::nullopt);
    }
    // Reached on both successful auction paths without waiting for a passback's callback, which is
    // why the branches above copy the bid instead of moving it.
    pingViewable(bid);
}

}  // namespace orbelan
