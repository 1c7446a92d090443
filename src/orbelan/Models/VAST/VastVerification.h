#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/VastAdVerificationParameters.h"
#include "orbelan/Models/VAST/VastAttributes.h"
#include "orbelan/Models/VAST/VastResource.h"
#include "orbelan/Models/VAST/VastViewableImpression.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// One "Verification" element of an ad: the vendor, its script resources, its parameters and an optional
/// viewable-impression block of its own.
struct ORBELAN_EXPORT VastVerification {
    static constexpr std::string_view flashResourceElementName = "FlashResource";

    /// The "vendor" attribute parsed as a URL; absent when missing or no URL.
    std::optional<platform::URL> vendor;
    std::optional<VastViewableImpression> viewableImpression;
    /// The "JavaScriptResource" children (singular name, as the JSON key).
    std::vector<VastResource> javaScriptResource;
    /// The "FlashResource" children.
    std::vector<VastResource> flashResources;
    std::optional<VastAdVerificationParameters> verificationParameters;

    /// The verification of a "Verification" start tag; never fails.
    static VastVerification fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("vendor", vendor);
        c("viewableImpression", viewableImpression);
        c("javaScriptResource", javaScriptResource);
        c("flashResources", flashResources);
        c("verificationParameters", verificationParameters);
    }

    friend ORBELAN_EXPORT bool operator==(const VastVerification& a, const VastVerification& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
