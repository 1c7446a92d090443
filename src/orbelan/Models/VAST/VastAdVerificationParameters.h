#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "platform/Export.h"

namespace orbelan {

/// The "VerificationParameters" element of a verification: the text meant for the vendor's script.
struct ORBELAN_EXPORT VastAdVerificationParameters {
    /// The element's text, stored unchanged; the empty text when the element was empty.
    std::optional<std::string> data;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("data", data);
    }

    friend ORBELAN_EXPORT bool operator==(const VastAdVerificationParameters& a, const VastAdVerificationParameters& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
