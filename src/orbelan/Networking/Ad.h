#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "orbelan/Models/OpenRTB/BidResponse.h"
#include "platform/Export.h"

namespace orbelan {

/// An ad-network answer of the shape id plus bid response, for host apps that read such answers.
struct ORBELAN_EXPORT Ad {
    std::string id;
    /// "bid_info"; absent when missing or null.
    std::optional<BidResponse> bid;

    template <class C>
    void code(C& c) {
        c("id", id);
        c("bid_info", bid);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
