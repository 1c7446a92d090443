#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"

namespace orbelan {

/// The "UniversalAdId" element of a creative: the creative's id in an outside registry.
struct ORBELAN_EXPORT VastUniversalAdId {
    /// The "idRegistry" attribute, as written.
    std::string idRegistry;
    /// The "idValue" attribute, as written.
    std::string idValue;
    /// Filled from the element's text.
    std::optional<std::string> uniqueCreativeId;

    /// The id of a "UniversalAdId" start tag; nothing unless both "idRegistry" and "idValue" are given
    /// (empty texts count as given).
    static std::optional<VastUniversalAdId> fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("idRegistry", idRegistry);
        c("idValue", idValue);
        c("uniqueCreativeId", uniqueCreativeId);
    }

    friend ORBELAN_EXPORT bool operator==(const VastUniversalAdId& a, const VastUniversalAdId& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
