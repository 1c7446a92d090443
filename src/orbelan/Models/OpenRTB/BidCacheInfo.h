#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "platform/Export.h"

namespace orbelan {

/// Where a bid was cached.
struct ORBELAN_EXPORT BidCacheInfo {
    /// URL of the cached bid.
    std::optional<std::string> url;
    /// Cache id of the bid.
    std::optional<std::string> cacheId;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("url", url);
        c("cacheId", cacheId);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
