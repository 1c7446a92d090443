#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Export.h"

namespace orbelan::platform {

/// A general error known by a domain text and a code, carrying no further information.
struct ORBELAN_EXPORT DomainError {
    std::string domain;
    std::int64_t code = 0;
    /// The text its user info gives under the localized-description key, if any.
    std::optional<std::string> userInfoDescription;

    /// The user info's text when there is one, else the platform's sentence for such an error:
    /// "The operation couldn’t be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;
    /// The same sentence.
    std::string description() const { return localizedDescription(); }

    friend bool operator==(const DomainError&, const DomainError&) = default;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
