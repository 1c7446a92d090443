#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>

#include "platform/Export.h"

namespace orbelan {

/// Meta record of a bid inside a header-bidding object.
struct ORBELAN_EXPORT Meta {
    /// Advertiser id.
    std::optional<std::int64_t> advertiserId;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("advertiserId", advertiserId);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
