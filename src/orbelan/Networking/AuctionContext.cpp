#include "orbelan/Networking/AuctionContext.h"

#include <utility>

#include "orbelan/Storage/BatchController.h"

namespace orbelan {

void AuctionContext::recordMetric(BatchType name, AdData data) const {
    // Set-up stores every container with its write key; without one a record would go out under no key,
    // so it is left out.
    if (!container || !container->configurationID) return;
    BatchController::shared()->addBatch(name, *container->configurationID, requestId, std::move(data), anonymousId);
}

}  // namespace orbelan
