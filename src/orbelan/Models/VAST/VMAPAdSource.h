#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "orbelan/Models/VAST/VastModel.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// The template of the ad data an ad source may carry.
enum class VMAPAdSourceTemplate {
    vast,
    vast1,
    vast2,
    vast3,
    vast4,
    unknown,
};

/// The raw text of a template: its case name.
ORBELAN_EXPORT std::string_view toRaw(VMAPAdSourceTemplate value);
/// The template whose raw text equals raw exactly; nothing for any other text.
ORBELAN_EXPORT std::optional<VMAPAdSourceTemplate> fromRaw(std::type_identity<VMAPAdSourceTemplate>,
                                                           std::string_view raw);

/// One "vmap:AdSource" element of an ad break: its id, two switches and the break's VAST document.
struct ORBELAN_EXPORT VMAPAdSource {
    static constexpr std::string_view adSourceElementName = "vmap:AdSource";
    static constexpr std::string_view vastAdDataElementName = "vmap:VASTAdData";
    static constexpr std::string_view followRedirectsAttributeName = "followRedirects";
    static constexpr std::string_view idAttributeName = "id";

    /// True unless the "allowMultipleAds" attribute is present and, lower-cased, other than "true".
    bool allowMultipleAds = true;
    /// True only when the "followRedirects" attribute, lower-cased, is "true".
    bool followRedirects = false;
    /// The "id" attribute; empty when missing.
    std::string id;
    /// The VAST document of the "vmap:VASTAdData" child.
    std::optional<VastModel> vastAdData;
    /// Never filled from a document; kept when a caller or a JSON document sets it.
    std::optional<platform::URL> adTagURI;
    /// Never filled from a document.
    std::optional<std::string> customAdData;
    /// Never filled from a document.
    std::optional<VMAPAdSourceTemplate> templateType;

    /// The source of a "vmap:AdSource" start tag; never fails.
    static VMAPAdSource fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("allowMultipleAds", allowMultipleAds);
        c("followRedirects", followRedirects);
        c("id", id);
        c("vastAdData", vastAdData);
        c("adTagURI", adTagURI);
        c("customAdData", customAdData);
        c("templateType", templateType);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
