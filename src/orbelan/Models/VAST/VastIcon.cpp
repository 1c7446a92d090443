/*
 * Builds an icon from the attributes of its start tag and compares icons field by field. None of
 * the attribute fields is optional, so each missing one falls back to a default. View-tracking
 * URLs, clicks and static resources are left empty here.
 */
#include "orbelan/Models/VAST/VastIcon.h"

#include "orbelan/Models/VAST/VastEquality.h"
#include "orbelan/Utils/Helpers.h"

namespace orbelan {
namespace {

// The values index kAttributeNames, so both lists must keep the same order: duration is 5 in each.
enum class VastIconAttribute { program, width, height, xPosition, yPosition, duration, offset, apiFramework, pxratio };
constexpr std::array<std::string_view, 9> kAttributeNames = {
    "program", "width", "height", "xPosition", "yPosition", "duration", "offset", "apiFramework", "pxratio",
};

}  // namespace

VastIcon VastIcon::fromAttributes(const AttributeList& attrDict) {
    using enum VastIconAttribute;
    const auto texts = takeAttributes<VastIconAttribute>(attrDict, kAttributeNames);
    // A missing attribute reads as the empty text, which every conversion below turns into its default.
    const auto text = [&](VastIconAttribute attribute) { return texts[attribute].value_or(std::string_view()); };
    VastIcon icon;
    icon.program = text(program);
    icon.width = toInt(text(width)).value_or(0);
    icon.height = toInt(text(height)).value_or(0);
    icon.xPosition = text(xPosition);
    icon.yPosition = text(yPosition);
    // Infinite or NaN times are dropped for 0, which keeps the == on duration and offset below
    // dependable.
    icon.duration = finiteSeconds(text(duration)).value_or(0);
    icon.offset = finiteSeconds(text(offset)).value_or(0);
    icon.apiFramework = text(apiFramework);
    // The fallback is 1.0, not 0, and matches the field's own initial value.
    icon.pxratio = finiteDouble(text(pxratio)).value_or(1.0);
    return icon;
}

bool operator==(const VastIcon& a, const VastIcon& b) {
    using vast::sameValue;
    // Numbers compare exactly, without tolerance, so durations of 5.0 and 5.001 seconds make icons
    // differ. Since defaults are stored as ordinary values, an icon without a width equals one
    // whose width is 0, other fields being equal.
    return sameValue(a.program, b.program) && a.width == b.width && a.height == b.height &&
           sameValue(a.xPosition, b.xPosition) && sameValue(a.yPosition, b.yPosition) && a.duration == b.duration &&
           a.offset == b.offset && sameValue(a.apiFramework, b.apiFramework) && a.pxratio == b.pxratio &&
           sameValue(a.iconViewTracking, b.iconViewTracking) && sameValue(a.iconClicks, b.iconClicks) &&
           sameValue(a.staticResource, b.staticResource);
}

}  // namespace orbelan
