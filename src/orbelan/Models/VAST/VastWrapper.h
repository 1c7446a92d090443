#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string_view>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// The "Wrapper" element of a wrapper ad: three flags kept as data and the tag URI of the wrapped document.
struct ORBELAN_EXPORT VastWrapper {
    /// Name of the child element whose text is the tag URI.
    static constexpr std::string_view adTagURIElementName = "VASTAdTagURI";

    /// The "followAdditionalWrappers" attribute as a Boolean word.
    std::optional<bool> followAdditionalWrappers;
    /// The "allowMultipleAds" attribute as a Boolean word.
    std::optional<bool> allowMultipleAds;
    /// The "fallbackOnNoAd" attribute as a Boolean word.
    std::optional<bool> fallbackOnNoAd;
    /// Where the wrapped document is; filled from the tag URI's text.
    std::optional<platform::URL> adTagUri;

    /// The wrapper of a "Wrapper" start tag; never fails.
    static VastWrapper fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("followAdditionalWrappers", followAdditionalWrappers);
        c("allowMultipleAds", allowMultipleAds);
        c("fallbackOnNoAd", fallbackOnNoAd);
        c("adTagUri", adTagUri);
    }

    friend ORBELAN_EXPORT bool operator==(const VastWrapper& a, const VastWrapper& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
