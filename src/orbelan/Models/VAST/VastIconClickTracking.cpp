/*
 * Builds an icon click-tracking record from its start tag's attributes and compares two records by
 * value. Only the id comes from the tag; the URL is left absent for the element's text to fill.
 */
#include "orbelan/Models/VAST/VastIconClickTracking.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

// Each enumerator picks the name at the same position in kAttributeNames, so extend both together
// and in the same order.
enum class VastIconClickTrackingAttribute { id };
constexpr std::array<std::string_view, 1> kAttributeNames = {"id"};

}  // namespace

VastIconClickTracking VastIconClickTracking::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<VastIconClickTrackingAttribute>(attrDict, kAttributeNames);
    VastIconClickTracking record;
    record.id = attributeText(texts[VastIconClickTrackingAttribute::id]);
    return record;
}

bool operator==(const VastIconClickTracking& a, const VastIconClickTracking& b) {
    return vast::sameValue(a.id, b.id) && vast::sameValue(a.url, b.url);
}

}  // namespace orbelan
