/*
 * Reads a static resource from its start tag, refusing one without a creative type, and compares
 * two by type and URL.
 */
#include "orbelan/Models/VAST/VastStaticResource.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VastStaticResourceAttribute { creativeType };
constexpr std::array<std::string_view, 1> kAttributeNames = {"creativeType"};

}  // namespace

std::optional<VastStaticResource> VastStaticResource::fromAttributes(const AttributeList& attrDict) {
    // The slot is copied out with auto, so type is no reference into the temporary lookup result.
    const auto type = takeAttributes<VastStaticResourceAttribute>(
        attrDict, kAttributeNames)[VastStaticResourceAttribute::creativeType];
    // Callers must handle an empty result; creativeType is a plain string and could not show that
    // the attribute was missing.
    if (!type) return std::nullopt;
    VastStaticResource record;
    record.creativeType = std::string(*type);
    return record;
}

bool operator==(const VastStaticResource& a, const VastStaticResource& b) {
    return vast::sameValue(a.creativeType, b.creativeType) && vast::sameValue(a.url, b.url);
}

}  // namespace orbelan
