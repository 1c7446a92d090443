#include "orbelan/Networking/BidMetricSink.h"

#include <mutex>

namespace orbelan {
namespace {

struct SinkSlot {
    std::mutex lock;
    std::weak_ptr<BidMetricSink> sink;
};

SinkSlot& slot() {
    static SinkSlot instance;
    return instance;
}

}  // namespace

std::shared_ptr<BidMetricSink> BidMetricSink::shared() {
    std::lock_guard guard(slot().lock);
    return slot().sink.lock();
}

void BidMetricSink::setShared(std::weak_ptr<BidMetricSink> sink) {
    std::lock_guard guard(slot().lock);
    slot().sink = std::move(sink);
}

}  // namespace orbelan
