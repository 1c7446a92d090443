/*
 * Builds an ad category from its start tag, but only when its authority is a URL, and compares two
 * categories by authority and code.
 */
#include "orbelan/Models/VAST/VastAdCategory.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VastAdCategoryAttribute { authority };
constexpr std::array<std::string_view, 1> kAttributeNames = {"authority"};

}  // namespace

std::optional<VastAdCategory> VastAdCategory::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<VastAdCategoryAttribute>(attrDict, kAttributeNames);
    auto authority = attributeURL(texts[VastAdCategoryAttribute::authority]);
    // A category without a usable authority yields no record at all, so callers must handle the
    // empty result.
    if (!authority) return std::nullopt;
    VastAdCategory record;
    record.authority = std::move(authority);
    return record;
}

bool operator==(const VastAdCategory& a, const VastAdCategory& b) {
    return vast::sameValue(a.authority, b.authority) && vast::sameValue(a.category, b.category);
}

}  // namespace orbelan
