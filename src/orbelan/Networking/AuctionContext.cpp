#include "orbelan/Networking/AuctionContext.h"

#include <utility>

#include "orbelan/Networking/BidMetricSink.h"

namespace orbelan {

void AuctionContext::recordMetric(BatchType name, AdData data) const {
    // Set-up stores every container with its write key; without one a record would go out under no key,
    // so it is left out.
    if (!container || !container->configurationID) return;
    if (auto sink = BidMetricSink::shared()) {
        sink->addBatch(name, *container->configurationID, requestId, std::move(data), anonymousId);
    }
}

void AuctionContext::recordMetrics(std::size_t count, BatchType name, const AdData& data) const {
    if (count == 0 || !container || !container->configurationID) return;
    if (auto sink = BidMetricSink::shared()) {
        sink->addBatches(count, name, *container->configurationID, requestId, data, anonymousId);
    }
}

}  // namespace orbelan
