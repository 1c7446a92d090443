#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "orbelan/Models/OpenRTB/BidCacheInfo.h"
#include "platform/Export.h"

namespace orbelan {

/// Cache record of a bid inside a header-bidding object.
struct ORBELAN_EXPORT Cache {
    /// Cache key.
    std::optional<std::string> key;
    /// Cache URL.
    std::optional<std::string> url;
    /// The cached bid (one object, not a list).
    std::optional<BidCacheInfo> bids;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("key", key);
        c("url", url);
        c("bids", bids);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
