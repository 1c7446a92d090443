#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "orbelan/Models/VAST/VastCreativeParameter.h"
#include "platform/Export.h"

namespace orbelan {

/// One "Extension" element of an ad: its type and the creative parameters it carries.
struct ORBELAN_EXPORT VastExtension {
    static constexpr std::string_view typeAttributeName = "type";

    /// The "type" attribute; empty when missing.
    std::string type;
    /// Set from the "CreativeParameters" child.
    std::vector<VastCreativeParameter> creativeParameters;

    /// The extension of an "Extension" start tag; never fails.
    static VastExtension fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("type", type);
        c("creativeParameters", creativeParameters);
    }

    /// Extensions are equal when their types are; their parameters take no part.
    friend ORBELAN_EXPORT bool operator==(const VastExtension& a, const VastExtension& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
