#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orbelan/Models/VAST/VastAdCategory.h"
#include "orbelan/Models/VAST/VastAdSystem.h"
#include "orbelan/Models/VAST/VastAttributes.h"
#include "orbelan/Models/VAST/VastCreative.h"
#include "orbelan/Models/VAST/VastExtension.h"
#include "orbelan/Models/VAST/VastImpression.h"
#include "orbelan/Models/VAST/VastPricing.h"
#include "orbelan/Models/VAST/VastSurvey.h"
#include "orbelan/Models/VAST/VastVerification.h"
#include "orbelan/Models/VAST/VastViewableImpression.h"
#include "orbelan/Models/VAST/VastWrapper.h"
#include "platform/Export.h"
#include "platform/net/URL.h"
#include "platform/net/URLCoding.h"

namespace orbelan {

/// The kind of an ad; `inline_` is the "inline" case (`inline` is a C++ keyword).
enum class VAdType {
    inline_,
    wrapper,
    unknown,
};

/// The raw text of an ad kind ("inline", "wrapper", "unknown").
ORBELAN_EXPORT std::string_view toRaw(VAdType value);
/// The ad kind whose raw text equals raw exactly ("InLine" is none); nothing for any other text.
ORBELAN_EXPORT std::optional<VAdType> fromRaw(std::type_identity<VAdType>, std::string_view raw);

/// One "Ad" element of a VAST document, with everything its "InLine" or "Wrapper" part says.
struct ORBELAN_EXPORT VastAd {
    static constexpr std::string_view inLineElementName = "InLine";
    static constexpr std::string_view wrapperElementName = "Wrapper";
    static constexpr std::string_view adSystemElementName = "AdSystem";
    static constexpr std::string_view adTitleElementName = "AdTitle";
    static constexpr std::string_view descriptionElementName = "Description";
    static constexpr std::string_view advertiserElementName = "Advertiser";
    static constexpr std::string_view impressionElementName = "Impression";
    static constexpr std::string_view categoryElementName = "Category";
    static constexpr std::string_view pricingElementName = "Pricing";
    static constexpr std::string_view surveyElementName = "Survey";
    static constexpr std::string_view verificationElementName = "Verification";
    static constexpr std::string_view extensionElementName = "Extension";
    static constexpr std::string_view creativeElementName = "Creative";
    static constexpr std::string_view errorElementName = "Error";
    static constexpr std::string_view idAttributeName = "id";
    static constexpr std::string_view sequenceAttributeName = "sequence";
    static constexpr std::string_view conditionalAdAttributeName = "conditionalAd";

    /// `inline_` or `wrapper` once that child has ended; `unknown` before, and for good without either.
    VAdType type = VAdType::unknown;
    /// The "id" attribute; empty when missing.
    std::string id;
    /// The "sequence" attribute as an integer; tells ad pods from stand-alone ads.
    std::optional<std::int64_t> sequence;
    /// The "conditionalAd" attribute as a Boolean word.
    std::optional<bool> conditionalAd;
    std::optional<VastAdSystem> adSystem;
    std::vector<VastImpression> impressions;
    std::vector<VastVerification> adVerifications;
    /// The ad's own viewable-impression block (not one inside a verification).
    std::optional<VastViewableImpression> viewableImpression;
    std::optional<VastPricing> pricing;
    /// URLs of the "Error" elements inside the ad.
    std::vector<platform::URL> errors;
    std::vector<VastCreative> creatives;
    std::vector<VastExtension> extensions;
    std::optional<std::string> adTitle;
    std::vector<VastAdCategory> adCategories;
    std::optional<std::string> description;
    std::optional<std::string> advertiser;
    std::vector<VastSurvey> surveys;
    std::optional<VastWrapper> wrapper;

    /// The ad of an "Ad" start tag; never fails.
    static VastAd fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("type", type);
        c("id", id);
        c("sequence", sequence);
        c("conditionalAd", conditionalAd);
        c("adSystem", adSystem);
        c("impressions", impressions);
        c("adVerifications", adVerifications);
        c("viewableImpression", viewableImpression);
        c("pricing", pricing);
        c("errors", errors);
        c("creatives", creatives);
        c("extensions", extensions);
        c("adTitle", adTitle);
        c("adCategories", adCategories);
        c("description", description);
        c("advertiser", advertiser);
        c("surveys", surveys);
        c("wrapper", wrapper);
    }

    friend ORBELAN_EXPORT bool operator==(const VastAd& a, const VastAd& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
