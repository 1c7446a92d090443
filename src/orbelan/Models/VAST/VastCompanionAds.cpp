/*
 * Builds the companion record from a "CompanionAds" start tag and converts its requirement to and
 * from text. The tag reader and fromRaw look texts up in the same table, so both accept the same
 * spellings.
 */
#include "orbelan/Models/VAST/VastCompanionAds.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class CompanionAdsAttribute { required };

// The candidates for both lookups; a new enumerator needs an entry here as well as a case in
// toRaw.
constexpr std::array kRequirements = {CompanionsRequirement::all, CompanionsRequirement::any,
                                      CompanionsRequirement::none};

}  // namespace

std::string_view toRaw(CompanionsRequirement value) {
    switch (value) {
        case CompanionsRequirement::all: return "all";
        case CompanionsRequirement::any: return "any";
        case CompanionsRequirement::none: return "none";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "none";
}

std::optional<CompanionsRequirement> fromRaw(std::type_identity<CompanionsRequirement>, std::string_view raw) {
    return caseWithRawText(kRequirements, raw);
}

VastCompanionAds VastCompanionAds::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<CompanionAdsAttribute>(attrDict, std::array{requiredAttributeName});
    VastCompanionAds ads;
    if (const auto required = texts[CompanionAdsAttribute::required]) {
        // An unknown text ends up as none, just like a missing attribute, so the two can't be told
        // apart later.
        ads.required = caseWithRawText(kRequirements, *required).value_or(CompanionsRequirement::none);
    }
    return ads;
}

bool operator==(const VastCompanionAds& a, const VastCompanionAds& b) {
    return a.required == b.required && vast::sameValue(a.companions, b.companions);
}

}  // namespace orbelan
