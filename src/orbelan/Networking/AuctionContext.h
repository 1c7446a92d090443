#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "orbelan/Core/CallbackQueue.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/Metrics/AdData.h"
#include "orbelan/Models/Metrics/BatchType.h"
#include "orbelan/Networking/BidResultsBox.h"
#include "platform/dispatch/DispatchGroup.h"

namespace orbelan {

/// What the steps of one auction share: its container, inventory, ids and user, and, for its post-bids,
/// the queue their answers arrive on, the group that joins them and the box that keeps them.
struct AuctionContext {
    /// The stored container: its id goes into the core extension, its configurationID keys every metric.
    std::shared_ptr<const Container> container;
    /// The requested inventory id, equal to the ad unit id.
    std::int64_t inventoryID = 0;
    /// The id of the auction's bid request.
    std::string requestId;
    /// The user id sent in the bid request, the anonymous id of every metric.
    std::string anonymousId;
    /// Where post-bid answers are delivered.
    CallbackQueue callbackQueue = CallbackQueue::currentMainOrAsync();
    /// Entered once per post-bid and left once its answer has been handled.
    std::shared_ptr<platform::DispatchGroup> group = nullptr;
    /// The answers by endpoint id.
    std::shared_ptr<BidResultsBox> results = nullptr;

    /// Hands one metric of this auction to the shared bid-metric sink, under the container's write key.
    void recordMetric(BatchType name, AdData data) const;
    /// Hands count copies of one metric of this auction to the sink, in a row.
    void recordMetrics(std::size_t count, BatchType name, const AdData& data) const;
};

}  // namespace orbelan
