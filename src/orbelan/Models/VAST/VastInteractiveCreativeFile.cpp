/*
 * Builds an interactive creative file from its start tag and compares two of them. The tag
 * supplies the type and API framework, and the URL stays absent until the element's text is read.
 */
#include "orbelan/Models/VAST/VastInteractiveCreativeFile.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

// The order must match kAttributeNames, or one attribute's text would land in the other's field.
enum class VastInteractiveCreativeFileAttributes { type, apiFramework };
constexpr std::array<std::string_view, 2> kAttributeNames = {"type", "apiFramework"};

}  // namespace

VastInteractiveCreativeFile VastInteractiveCreativeFile::fromAttributes(const AttributeList& attrDict) {
    using enum VastInteractiveCreativeFileAttributes;
    const auto texts = takeAttributes<VastInteractiveCreativeFileAttributes>(attrDict, kAttributeNames);
    VastInteractiveCreativeFile record;
    // Inside this function the bare names are the enumerators, which hide the members of the same
    // names.
    record.type = attributeText(texts[type]);
    record.apiFramework = attributeText(texts[apiFramework]);
    return record;
}

bool operator==(const VastInteractiveCreativeFile& a, const VastInteractiveCreativeFile& b) {
    using vast::sameValue;
    return sameValue(a.type, b.type) && sameValue(a.apiFramework, b.apiFramework) && sameValue(a.url, b.url);
}

}  // namespace orbelan
