/*
 * Takes the type of a creative extension from its start tag, leaving content unset, and compares
 * both fields.
 */
#include "orbelan/Models/VAST/VastCreativeExtension.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class CreativeExtensionAttribute { type };
constexpr std::array<std::string_view, 1> kAttributeNames = {"type"};

}  // namespace

VastCreativeExtension VastCreativeExtension::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<CreativeExtensionAttribute>(attrDict, kAttributeNames);
    VastCreativeExtension record;
    // The attribute is named "type", but the field and its coding key are mimeType.
    record.mimeType = attributeText(texts[CreativeExtensionAttribute::type]);
    return record;
}

bool operator==(const VastCreativeExtension& a, const VastCreativeExtension& b) {
    // Absent content differs from content that is present but empty.
    return vast::sameValue(a.mimeType, b.mimeType) && vast::sameValue(a.content, b.content);
}

}  // namespace orbelan
