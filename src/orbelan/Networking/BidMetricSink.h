#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "orbelan/Models/Metrics/AdData.h"
#include "orbelan/Models/Metrics/BatchType.h"

namespace orbelan {

/// Where the auctions' bid metrics go. The ad network knows only this interface; the metric collector,
/// which uploads through the ad network's HTTP client, registers itself as the shared sink. Metrics
/// recorded while no sink is alive are dropped.
class BidMetricSink {
public:
    virtual ~BidMetricSink() = default;

    /// Records one metric (writeKey without suffix) and arranges its upload; reports nothing. Callable
    /// from any thread.
    virtual void addBatch(BatchType name, const std::string& writeKey, const std::string& requestId,
                          std::optional<AdData> data, const std::string& anonymousId) = 0;
    /// Records count copies of one metric in a row, as count calls of addBatch would; a sink may write
    /// the record once for all of them.
    virtual void addBatches(std::size_t count, BatchType name, const std::string& writeKey,
                            const std::string& requestId, const std::optional<AdData>& data,
                            const std::string& anonymousId);

    /// Cancels the sink's posts not answered yet, those still waiting in the kit for a connection among them;
    /// the default has none.
    virtual void cancelUnansweredPosts();
    /// The sink's posts handed to the network and not ended yet; from any thread. The default has none.
    virtual std::size_t unansweredPostCount() const;

    /// The registered sink while it is alive; otherwise nullptr.
    static std::shared_ptr<BidMetricSink> shared();
    /// Makes sink (held weakly) the one that auctions record to, replacing the previous one.
    static void setShared(std::weak_ptr<BidMetricSink> sink);
};

}  // namespace orbelan
