#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"

namespace orbelan {

/// One "AdParameters" element: text handed on to the creative, with its "xmlEncoded" attribute.
struct ORBELAN_EXPORT VastAdParameters {
    /// The "xmlEncoded" attribute, kept as text (never read as a Boolean).
    std::optional<std::string> xmlEncoded;
    /// Filled from the element's text.
    std::optional<std::string> content;

    /// The ad parameters of an "AdParameters" start tag; never fails.
    static VastAdParameters fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("xmlEncoded", xmlEncoded);
        c("content", content);
    }

    friend ORBELAN_EXPORT bool operator==(const VastAdParameters& a, const VastAdParameters& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
