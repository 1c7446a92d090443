#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "platform/Export.h"

namespace orbelan {

/// Reference to a stored request inside a header-bidding object.
struct ORBELAN_EXPORT StoreRequest {
    /// Id of the stored request.
    std::optional<std::string> id;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
