/*
 * Starts a linear creative from its tag and compares two creatives field by field. The tag sets
 * only the skip offset; the duration, clicks, events, files and icons belong to child elements and
 * are left at their defaults.
 */
#include "orbelan/Models/VAST/VastLinearCreative.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class LinearCreativeAttribute { skipoffset };
constexpr std::array<std::string_view, 1> kAttributeNames = {"skipoffset"};

}  // namespace

VastLinearCreative VastLinearCreative::fromAttributes(const AttributeList& attrDict) {
    // The name is matched in any letter case, so both "skipoffset" and "skipOffset" are found.
    const auto texts =
        takeAttributes<LinearCreativeAttribute>(attrDict, kAttributeNames, AttributeNameMatch::ignoringCase);
    VastLinearCreative record;
    record.skipOffset = attributeText(texts[LinearCreativeAttribute::skipoffset]);
    return record;
}

bool operator==(const VastLinearCreative& a, const VastLinearCreative& b) {
    using vast::sameValue;
    // The chain stops at the first difference, so the lists are compared only when the single
    // values agree.
    return sameValue(a.skipOffset, b.skipOffset) && sameValue(a.duration, b.duration) &&
           sameValue(a.adParameters, b.adParameters) && sameValue(a.videoClicks, b.videoClicks) &&
           sameValue(a.trackingEvents, b.trackingEvents) && sameValue(a.files, b.files) && sameValue(a.icons, b.icons);
}

}  // namespace orbelan
