#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// One "InteractiveCreativeFile" element of a linear creative: its type, API framework and URL.
struct ORBELAN_EXPORT VastInteractiveCreativeFile {
    /// The "type" attribute, as written.
    std::optional<std::string> type;
    /// The "apiFramework" attribute, as written.
    std::optional<std::string> apiFramework;
    /// Filled from the element's text.
    std::optional<platform::URL> url;

    /// The file of an "InteractiveCreativeFile" start tag; never fails.
    static VastInteractiveCreativeFile fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("type", type);
        c("apiFramework", apiFramework);
        c("url", url);
    }

    friend ORBELAN_EXPORT bool operator==(const VastInteractiveCreativeFile& a, const VastInteractiveCreativeFile& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
