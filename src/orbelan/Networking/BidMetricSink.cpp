/*
 * Keeps one process-wide weak slot for the shared sink, and gives default behaviour to sinks that
 * override only addBatch.
 */
#include "orbelan/Networking/BidMetricSink.h"

#include <utility>

#include "orbelan/Utils/Atomic.h"

namespace orbelan {
namespace {

// Built on first use, so static initialisers elsewhere can reach it before main.
Atomic<std::weak_ptr<BidMetricSink>>& sinkSlot() {
    static Atomic<std::weak_ptr<BidMetricSink>> slot;
    return slot;
}

}  // namespace

void BidMetricSink::addBatches(std::size_t count, BatchType name, const std::string& writeKey,
                               const std::string& requestId, const std::optional<AdData>& data,
                               const std::string& anonymousId) {
    // data is copied for each call, since addBatch takes it by value; a count of 0 records
    // nothing.
    for (std::size_t i = 0; i < count; ++i) addBatch(name, writeKey, requestId, data, anonymousId);
}

void BidMetricSink::cancelUnansweredPosts() {}

std::size_t BidMetricSink::unansweredPostCount() const { return 0; }

std::shared_ptr<BidMetricSink> BidMetricSink::shared() { return sinkSlot().get().lock(); }

void BidMetricSink::setShared(std::weak_ptr<BidMetricSink> sink) { sinkSlot().set(std::move(sink)); }

}  // namespace orbelan
