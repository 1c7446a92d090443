#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "orbelan/Models/VAST/VastCompanionAds.h"
#include "orbelan/Models/VAST/VastCreativeExtension.h"
#include "orbelan/Models/VAST/VastLinearCreative.h"
#include "orbelan/Models/VAST/VastNonLinearAdsCreative.h"
#include "orbelan/Models/VAST/VastUniversalAdId.h"
#include "platform/Export.h"

namespace orbelan {

/// One "Creative" element of an ad: its attributes, universal ad id, extensions, and at most one linear,
/// one non-linear and one companion part.
struct ORBELAN_EXPORT VastCreative {
    static constexpr std::string_view universalAdIdElementName = "UniversalAdId";
    static constexpr std::string_view linearElementName = "Linear";
    static constexpr std::string_view nonLinearAdsElementName = "NonLinearAds";
    static constexpr std::string_view companionAdsElementName = "CompanionAds";

    /// The "id" attribute (name in any letter case).
    std::optional<std::string> id;
    /// The "adId" attribute (name in any letter case).
    std::optional<std::string> adId;
    /// The "sequence" attribute as an integer (name in any letter case).
    std::optional<std::int64_t> sequence;
    /// The "apiFramework" attribute, as written (name in any letter case).
    std::optional<std::string> apiFramework;
    std::optional<VastUniversalAdId> universalAdId;
    std::vector<VastCreativeExtension> creativeExtensions;
    std::optional<VastLinearCreative> linear;
    std::optional<VastNonLinearAdsCreative> nonLinearAds;
    std::optional<VastCompanionAds> companionAds;

    /// The creative of a "Creative" start tag; never fails.
    static VastCreative fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("id", id);
        c("adId", adId);
        c("sequence", sequence);
        c("apiFramework", apiFramework);
        c("universalAdId", universalAdId);
        c("creativeExtensions", creativeExtensions);
        c("linear", linear);
        c("nonLinearAds", nonLinearAds);
        c("companionAds", companionAds);
    }

    friend ORBELAN_EXPORT bool operator==(const VastCreative& a, const VastCreative& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
