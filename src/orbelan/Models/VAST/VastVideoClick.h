#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// The kind of a video click; its raw text is the element name that carries it.
enum class ClickType {
    clickThrough,
    clickTracking,
    customClick,
};

/// The raw text of a click kind ("ClickThrough", "ClickTracking", "CustomClick").
ORBELAN_EXPORT std::string_view toRaw(ClickType value);
/// The click kind whose raw text equals raw exactly, capitals included; nothing for any other text.
ORBELAN_EXPORT std::optional<ClickType> fromRaw(std::type_identity<ClickType>, std::string_view raw);

/// One "ClickThrough", "ClickTracking" or "CustomClick" element of a linear creative.
struct ORBELAN_EXPORT VastVideoClick {
    /// The "id" attribute.
    std::optional<std::string> id;
    /// The kind, given by the element's name.
    ClickType type = ClickType::clickThrough;
    /// Filled from the element's text.
    std::optional<platform::URL> url;

    /// The click of that kind from its start tag; never fails.
    static VastVideoClick fromAttributes(ClickType type, const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("type", type);
        c("url", url);
    }

    friend ORBELAN_EXPORT bool operator==(const VastVideoClick& a, const VastVideoClick& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
