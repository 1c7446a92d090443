/*
 * Builds a verification resource from its start tag and compares two by API framework and URL. The
 * URL is absent until the element's text supplies it.
 */
#include "orbelan/Models/VAST/VastResource.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VastResourceAttribute { apiFramework };
constexpr std::array<std::string_view, 1> kAttributeNames = {"apiFramework"};

}  // namespace

VastResource VastResource::fromAttributes(const AttributeList& attrDict) {
    // The enumerator selects the slot of the name at its own position in kAttributeNames.
    const auto texts = takeAttributes<VastResourceAttribute>(attrDict, kAttributeNames);
    VastResource record;
    record.apiFramework = attributeText(texts[VastResourceAttribute::apiFramework]);
    return record;
}

bool operator==(const VastResource& a, const VastResource& b) {
    return vast::sameValue(a.apiFramework, b.apiFramework) && vast::sameValue(a.url, b.url);
}

}  // namespace orbelan
