#pragma once

#include <string>
#include <vector>

#include "orbelan/Storage/Batch.h"

namespace orbelan {

/// The body of one bid-metric upload; written only, as JSON.
struct BatchRequest {
    /// The ad-network write key followed by "@ios".
    std::string writeKey;
    /// The records, in the order they were collected; travels under "batch".
    std::vector<Batch> batches;
    /// When the collector built this body, local, "yyyy-MM-dd HH:mm:ss".
    std::string sentAt;
    /// The kind of traffic; the collector always sets "adnetwork".
    std::string typeSDK;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("writeKey", writeKey);
        c("batch", batches);
        c("sentAt", sentAt);
        c("typeSDK", typeSDK);
    }
};

}  // namespace orbelan
