#pragma once

#include <cstdint>
#include <map>

#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "platform/thread/Mutex.h"

namespace orbelan {

/// The answers of one auction by endpoint id.
using BidResults = std::map<std::int64_t, BidResponse>;

/// The shared box of one auction's answers. Each post-bid's handler stores into it on whatever queue
/// its answer is delivered to, so the box takes a lock of its own; winner selection takes the answers
/// out once every post-bid is in.
class BidResultsBox {
public:
    /// Keeps response under endpointId, replacing an earlier answer under that id.
    void store(std::int64_t endpointId, BidResponse response) EXCLUDES(mutex_);
    /// Moves the answers out, leaving the box empty.
    BidResults take() EXCLUDES(mutex_);

private:
    platform::Mutex mutex_;
    BidResults results_ GUARDED_BY(mutex_);
};

}  // namespace orbelan
