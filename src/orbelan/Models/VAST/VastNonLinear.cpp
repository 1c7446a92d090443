/*
 * Builds a non-linear ad from its start tag and compares two ads, nested resource and click
 * tracking included. Those two parts are absent after the tag has been read.
 */
#include "orbelan/Models/VAST/VastNonLinear.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

// Keep the same order as kAttributeNames; swapping two entries in one list alone would, for
// instance, exchange height and width.
enum class NonLinearAttribute { height, id, width };
constexpr std::array<std::string_view, 3> kAttributeNames = {"height", "id", "width"};

}  // namespace

VastNonLinear VastNonLinear::fromAttributes(const AttributeList& attrDict) {
    using enum NonLinearAttribute;
    const auto texts = takeAttributes<NonLinearAttribute>(attrDict, kAttributeNames);
    VastNonLinear record;
    // The sizes are neither parsed nor checked, so any text is kept.
    record.height = std::string(texts[height].value_or(""));
    record.id = std::string(texts[id].value_or(""));
    record.width = std::string(texts[width].value_or(""));
    return record;
}

bool operator==(const VastNonLinear& a, const VastNonLinear& b) {
    using vast::sameValue;
    return sameValue(a.height, b.height) && sameValue(a.id, b.id) && sameValue(a.width, b.width) &&
           sameValue(a.staticResource, b.staticResource) &&
           sameValue(a.nonLinearClickTracking, b.nonLinearClickTracking);
}

}  // namespace orbelan
