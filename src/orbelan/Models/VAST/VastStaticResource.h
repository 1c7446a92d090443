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

/// One "StaticResource" element of an icon, a non-linear ad or a companion: a MIME type and a URL.
struct ORBELAN_EXPORT VastStaticResource {
    /// The "creativeType" attribute, as written.
    std::string creativeType;
    /// Filled from the element's text.
    std::optional<platform::URL> url;

    /// The resource of a "StaticResource" start tag; nothing without a "creativeType" attribute.
    static std::optional<VastStaticResource> fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("creativeType", creativeType);
        c("url", url);
    }

    friend ORBELAN_EXPORT bool operator==(const VastStaticResource& a, const VastStaticResource& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
