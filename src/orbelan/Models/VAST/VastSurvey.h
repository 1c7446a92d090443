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

/// One "Survey" element of an ad: where a survey is and its MIME type.
struct ORBELAN_EXPORT VastSurvey {
    /// The "type" attribute, as written.
    std::optional<std::string> type;
    /// Filled from the element's text as an encoded URL.
    std::optional<platform::URL> survey;

    /// The survey of a "Survey" start tag; never fails.
    static VastSurvey fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("type", type);
        c("survey", survey);
    }

    friend ORBELAN_EXPORT bool operator==(const VastSurvey& a, const VastSurvey& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
