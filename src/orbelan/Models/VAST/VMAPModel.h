#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/VMAPAdBreak.h"
#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"

namespace orbelan {

/// A parsed VMAP document: its version and its ad breaks.
struct ORBELAN_EXPORT VMAPModel {
    static constexpr std::string_view vmapElementName = "vmap:VMAP";
    static constexpr std::string_view versionAttributeName = "version";

    /// The "version" attribute; empty when missing.
    std::string version;
    /// The breaks, in document order.
    std::vector<VMAPAdBreak> adBreaks;

    /// The document of a "vmap:VMAP" start tag; never fails.
    static VMAPModel fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("version", version);
        c("adBreaks", adBreaks);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
