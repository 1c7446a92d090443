#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "platform/Export.h"

namespace orbelan {

/// The decoded body of a failed HTTP status.
struct ORBELAN_EXPORT APIError {
    /// The error text of the body.
    std::string error;
    /// A longer explanation, when the body gives one.
    std::optional<std::string> detail;

    friend bool operator==(const APIError&, const APIError&) = default;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
