#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"

namespace orbelan {

/// One "CreativeParameter" element of an extension: the creative it belongs to, a name, a type and its text.
struct ORBELAN_EXPORT VastCreativeParameter {
    static constexpr std::string_view creativeIdAttributeName = "creativeId";
    static constexpr std::string_view nameAttributeName = "name";
    static constexpr std::string_view typeAttributeName = "type";

    /// The "creativeId" attribute; empty when missing.
    std::string creativeId;
    /// The "name" attribute; empty when missing.
    std::string name;
    /// The "type" attribute; empty when missing.
    std::string type;
    /// Filled from the element's text.
    std::optional<std::string> content;

    /// The parameter of a "CreativeParameter" start tag; never fails.
    static VastCreativeParameter fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("creativeId", creativeId);
        c("name", name);
        c("type", type);
        c("content", content);
    }

    friend ORBELAN_EXPORT bool operator==(const VastCreativeParameter& a, const VastCreativeParameter& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
