/*
 * Builds the ad system record from its start tag, leaving the name absent, and compares two
 * records by version and name.
 */
#include "orbelan/Models/VAST/VastAdSystem.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VastAdSystemAttribute { version };
constexpr std::array<std::string_view, 1> kAttributeNames = {"version"};

}  // namespace

VastAdSystem VastAdSystem::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<VastAdSystemAttribute>(attrDict, kAttributeNames);
    VastAdSystem record;
    // Stays absent when the attribute is missing, whereas an empty attribute gives an empty text.
    record.version = attributeText(texts[VastAdSystemAttribute::version]);
    return record;
}

bool operator==(const VastAdSystem& a, const VastAdSystem& b) {
    return vast::sameValue(a.version, b.version) && vast::sameValue(a.system, b.system);
}

}  // namespace orbelan
