/*
 * Builds an ad from its start tag, maps ad kinds to and from text and compares whole ads.
 * fromAttributes sets just the id, the sequence and the conditional flag, so a new ad has an
 * unknown type and empty lists. Numbers and Boolean words that cannot be read become absent fields
 * instead of making the ad fail.
 */
#include "orbelan/Models/VAST/VastAd.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

// Numbered in the order of the names given to takeAttributes; reordering one side alone would swap
// the texts.
enum class AdAttribute { id, sequence, conditionalAd };

// The list that fromRaw searches, so a new kind belongs here as well as in toRaw.
constexpr std::array kAdTypes = {VAdType::inline_, VAdType::wrapper, VAdType::unknown};

}  // namespace

std::string_view toRaw(VAdType value) {
    switch (value) {
        case VAdType::inline_: return "inline";
        case VAdType::wrapper: return "wrapper";
        case VAdType::unknown: return "unknown";
    }
    return "unknown";
}

std::optional<VAdType> fromRaw(std::type_identity<VAdType>, std::string_view raw) {
    return caseWithRawText(kAdTypes, raw);
}

VastAd VastAd::fromAttributes(const AttributeList& attrDict) {
    using enum AdAttribute;
    const auto texts = takeAttributes<AdAttribute>(
        attrDict, std::array{idAttributeName, sequenceAttributeName, conditionalAdAttributeName});
    VastAd ad;
    ad.id = texts[id].value_or("");
    ad.sequence = attributeInt(texts[sequence]);
    ad.conditionalAd = attributeBool(texts[conditionalAd]);
    return ad;
}

// Compares every field, the plain enum first. A field added to the record must be added here too,
// or ads differing only in it would count as equal.
bool operator==(const VastAd& a, const VastAd& b) {
    using vast::sameValue;
    return a.type == b.type && sameValue(a.id, b.id) && sameValue(a.sequence, b.sequence) &&
           sameValue(a.conditionalAd, b.conditionalAd) && sameValue(a.adSystem, b.adSystem) &&
           sameValue(a.impressions, b.impressions) && sameValue(a.adVerifications, b.adVerifications) &&
           sameValue(a.viewableImpression, b.viewableImpression) && sameValue(a.pricing, b.pricing) &&
           sameValue(a.errors, b.errors) && sameValue(a.creatives, b.creatives) &&
           sameValue(a.extensions, b.extensions) && sameValue(a.adTitle, b.adTitle) &&
           sameValue(a.adCategories, b.adCategories) && sameValue(a.description, b.description) &&
           sameValue(a.advertiser, b.advertiser) && sameValue(a.surveys, b.surveys) && sameValue(a.wrapper, b.wrapper);
}

}  // namespace orbelan
