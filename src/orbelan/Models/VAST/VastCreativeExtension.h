#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"

namespace orbelan {

/// One "CreativeExtension" element of a creative: an opaque block of text with its MIME type.
struct ORBELAN_EXPORT VastCreativeExtension {
    /// The "type" attribute, as written.
    std::optional<std::string> mimeType;
    /// Filled from the element's text.
    std::optional<std::string> content;

    /// The extension of a "CreativeExtension" start tag; never fails.
    static VastCreativeExtension fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("mimeType", mimeType);
        c("content", content);
    }

    friend ORBELAN_EXPORT bool operator==(const VastCreativeExtension& a, const VastCreativeExtension& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
