/*
 * Stores and hands over answers under one lock, so one stored after a take waits for the next
 * take.
 */
#include "orbelan/Networking/BidResultsBox.h"

#include <utility>

namespace orbelan {

void BidResultsBox::store(std::int64_t endpointId, BidResponse response) {
    platform::MutexLock lock(mutex_);
    results_.insert_or_assign(endpointId, std::move(response));
}

BidResults BidResultsBox::take() {
    platform::MutexLock lock(mutex_);
    return std::exchange(results_, {});
}

}  // namespace orbelan
