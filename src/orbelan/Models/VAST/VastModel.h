#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/VastAd.h"
#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// A parsed VAST document: its version, its ads and its document-level error URLs.
struct ORBELAN_EXPORT VastModel {
    static constexpr std::string_view vastElementName = "VAST";
    static constexpr std::string_view adElementName = "Ad";
    static constexpr std::string_view errorElementName = "Error";
    static constexpr std::string_view versionAttributeName = "version";

    /// The "version" attribute; empty when missing.
    std::string version;
    /// The ads, in document order.
    std::vector<VastAd> ads;
    /// URLs of the "Error" elements outside every ad.
    std::vector<platform::URL> errors;

    /// The document of a "VAST" start tag; never fails.
    static VastModel fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("version", version);
        c("ads", ads);
        c("errors", errors);
    }

    friend ORBELAN_EXPORT bool operator==(const VastModel& a, const VastModel& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
