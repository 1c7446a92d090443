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

/// One "JavaScriptResource" or "FlashResource" of a verification: its API framework and its URL.
struct ORBELAN_EXPORT VastResource {
    /// The "apiFramework" attribute, as written.
    std::optional<std::string> apiFramework;
    /// Filled from the element's text.
    std::optional<platform::URL> url;

    /// The resource of a resource start tag; never fails.
    static VastResource fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("apiFramework", apiFramework);
        c("url", url);
    }

    friend ORBELAN_EXPORT bool operator==(const VastResource& a, const VastResource& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
