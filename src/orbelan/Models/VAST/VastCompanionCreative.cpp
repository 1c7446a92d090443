/*
 * Fills a companion from the attributes of its start tag and compares two companions field by
 * field. Attribute texts are first collected into slots indexed by CompanionAttribute, then each
 * slot is converted to its field's type. Resources, clicks, tracking events and parameters are not
 * attributes, so they leave here empty.
 */
#include "orbelan/Models/VAST/VastCompanionCreative.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

// Positions of the attribute names below; both spellings of the slot id fill one field.
enum class CompanionAttribute {
    width,
    height,
    id,
    assetWidth,
    assetHeight,
    expandedWidth,
    expandedHeight,
    apiFramework,
    adSlotId,
    adSlotID,
    pxratio,
};
using C = VastCompanionCreative;
// Must keep the order of CompanionAttribute: adSlotId is enumerator 8 and its name sits at index
// 8. A name added or moved in one list alone would give fields another attribute's text.
constexpr std::array<std::string_view, 11> kAttributeNames = {
    C::widthAttributeName,          C::heightAttributeName,       C::idAttributeName,
    C::assetWidthAttributeName,     C::assetHeightAttributeName,  C::expandedWidthAttributeName,
    C::expandedHeightAttributeName, C::apiFrameworkAttributeName, C::adSlotIdAttributeName,
    C::adSlotIDAttributeName,       C::pxratioAttributeName,
};

}  // namespace

VastCompanionCreative VastCompanionCreative::fromAttributes(const AttributeList& attrDict) {
    using enum CompanionAttribute;
    const auto texts = takeAttributes<CompanionAttribute>(attrDict, kAttributeNames);
    VastCompanionCreative companion;
    // Width and height are plain integers, so a missing one becomes 0, while the optional sizes
    // below keep absence distinct from 0.
    companion.width = attributeInt(texts[width]).value_or(0);
    companion.height = attributeInt(texts[height]).value_or(0);
    companion.id = attributeText(texts[id]);
    companion.assetWidth = attributeInt(texts[assetWidth]);
    companion.assetHeight = attributeInt(texts[assetHeight]);
    companion.expandedWidth = attributeInt(texts[expandedWidth]);
    companion.expandedHeight = attributeInt(texts[expandedHeight]);
    companion.apiFramework = attributeText(texts[apiFramework]);
    // The dictionary visits "adSlotID" before "adSlotId", so the latter wins when both are given.
    companion.adSlotId = attributeText(texts[adSlotId] ? texts[adSlotId] : texts[adSlotID]);
    // Only a finite ratio is kept; NaN is unequal to itself, so holding one would make a companion
    // differ from its own copy.
    companion.pxRatio = attributeFiniteDouble(texts[pxratio]);
    return companion;
}

bool operator==(const VastCompanionCreative& a, const VastCompanionCreative& b) {
    using vast::sameValue;
    // Width and height go first, so companions of different sizes are told apart before any text
    // or list is walked. A new field must join this chain, or companions differing only in it
    // would compare equal.
    return a.width == b.width && a.height == b.height && sameValue(a.id, b.id) &&
           sameValue(a.assetWidth, b.assetWidth) && sameValue(a.assetHeight, b.assetHeight) &&
           sameValue(a.expandedWidth, b.expandedWidth) && sameValue(a.expandedHeight, b.expandedHeight) &&
           sameValue(a.apiFramework, b.apiFramework) && sameValue(a.adSlotId, b.adSlotId) &&
           sameValue(a.pxRatio, b.pxRatio) && sameValue(a.staticResource, b.staticResource) &&
           sameValue(a.iFrameResource, b.iFrameResource) && sameValue(a.htmlResource, b.htmlResource) &&
           sameValue(a.altText, b.altText) && sameValue(a.companionClickThrough, b.companionClickThrough) &&
           sameValue(a.companionClickTracking, b.companionClickTracking) &&
           sameValue(a.trackingEvents, b.trackingEvents) && sameValue(a.adParameters, b.adParameters);
}

}  // namespace orbelan
