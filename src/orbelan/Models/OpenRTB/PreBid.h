#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "orbelan/Models/OpenRTB/Cache.h"
#include "orbelan/Models/OpenRTB/Meta.h"
#include "orbelan/Models/OpenRTB/StoreRequest.h"
#include "orbelan/Models/OpenRTB/Target.h"
#include "platform/Export.h"

namespace orbelan {

/// The header-bidding object carried under "prebid" in impression and bid extensions; a
/// default-built one has every field absent and encodes as an empty object.
struct ORBELAN_EXPORT PreBid {
    /// Targeting keys of the bid.
    std::optional<Target> targeting;
    /// Reference to a stored request.
    std::optional<StoreRequest> storeRequest;
    /// Cache record of the bid.
    std::optional<Cache> cache;
    /// Meta record of the bid.
    std::optional<Meta> meta;
    /// Bid id.
    std::optional<std::string> bidID;
    /// Type of the bid, as text.
    std::optional<std::string> type;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("targeting", targeting);
        c("storerequest", storeRequest);
        c("cache", cache);
        c("meta", meta);
        c("bidid", bidID);
        c("type", type);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
