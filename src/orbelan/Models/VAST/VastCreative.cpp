/*
 * Reads a creative's four attributes from its start tag and compares creatives over all their
 * fields. The universal ad id, the extensions and the linear, non-linear and companion parts stay
 * empty in the record returned here.
 */
#include "orbelan/Models/VAST/VastCreative.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VastCreativeAttribute { id, adId, sequence, apiFramework };
// Same order as VastCreativeAttribute, whose values index the collected texts: sequence is 2 in
// both.
constexpr std::array<std::string_view, 4> kAttributeNames = {"id", "adId", "sequence", "apiFramework"};

}  // namespace

VastCreative VastCreative::fromAttributes(const AttributeList& attrDict) {
    using enum VastCreativeAttribute;
    // With letter case ignored, "adID" and "AdId" both fill adId, so one name per field is enough.
    const auto texts =
        takeAttributes<VastCreativeAttribute>(attrDict, kAttributeNames, AttributeNameMatch::ignoringCase);
    VastCreative creative;
    creative.id = attributeText(texts[id]);
    creative.adId = attributeText(texts[adId]);
    creative.sequence = attributeInt(texts[sequence]);
    creative.apiFramework = attributeText(texts[apiFramework]);
    return creative;
}

bool operator==(const VastCreative& a, const VastCreative& b) {
    using vast::sameValue;
    return sameValue(a.id, b.id) && sameValue(a.adId, b.adId) && sameValue(a.sequence, b.sequence) &&
           sameValue(a.apiFramework, b.apiFramework) && sameValue(a.universalAdId, b.universalAdId) &&
           sameValue(a.creativeExtensions, b.creativeExtensions) && sameValue(a.linear, b.linear) &&
           sameValue(a.nonLinearAds, b.nonLinearAds) && sameValue(a.companionAds, b.companionAds);
}

}  // namespace orbelan
