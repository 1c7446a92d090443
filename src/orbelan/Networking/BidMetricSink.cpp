#include "orbelan/Networking/BidMetricSink.h"

#include <utility>

#include "orbelan/Utils/Atomic.h"

namespace orbelan {
namespace {

Atomic<std::weak_ptr<BidMetricSink>>& sinkSlot() {
    static Atomic<std::weak_ptr<BidMetricSink>> slot;
    return slot;
}

}  // namespace

std::shared_ptr<BidMetricSink> BidMetricSink::shared() { return sinkSlot().get().lock(); }

void BidMetricSink::setShared(std::weak_ptr<BidMetricSink> sink) { sinkSlot().set(std::move(sink)); }

}  // namespace orbelan
