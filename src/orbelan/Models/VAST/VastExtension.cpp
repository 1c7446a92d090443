/*
 * Reads an extension's type from its start tag and compares extensions by that type alone.
 */
#include "orbelan/Models/VAST/VastExtension.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class ExtensionAttribute { type };

}  // namespace

VastExtension VastExtension::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<ExtensionAttribute>(attrDict, std::array{typeAttributeName});
    VastExtension record;
    // A missing type is stored as empty text, so two extensions without one compare equal.
    record.type = std::string(texts[ExtensionAttribute::type].value_or(""));
    return record;
}

bool operator==(const VastExtension& a, const VastExtension& b) { return vast::sameValue(a.type, b.type); }

}  // namespace orbelan
