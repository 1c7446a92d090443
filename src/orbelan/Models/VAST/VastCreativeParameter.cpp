/*
 * Reads the three attributes of a creative parameter and compares parameters by those and their
 * content, which is still absent when fromAttributes returns.
 */
#include "orbelan/Models/VAST/VastCreativeParameter.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class CreativeParameterAttribute { creativeId, name, type };

}  // namespace

VastCreativeParameter VastCreativeParameter::fromAttributes(const AttributeList& attrDict) {
    using enum CreativeParameterAttribute;
    // The names stand in enumerator order, so creativeId reads slot 0, name slot 1 and type slot
    // 2.
    const auto texts = takeAttributes<CreativeParameterAttribute>(
        attrDict, std::array{creativeIdAttributeName, nameAttributeName, typeAttributeName});
    VastCreativeParameter record;
    // These fields aren't optional, so a missing attribute and an empty one give equal records.
    record.creativeId = std::string(texts[creativeId].value_or(""));
    record.name = std::string(texts[name].value_or(""));
    record.type = std::string(texts[type].value_or(""));
    return record;
}

bool operator==(const VastCreativeParameter& a, const VastCreativeParameter& b) {
    using vast::sameValue;
    return sameValue(a.creativeId, b.creativeId) && sameValue(a.name, b.name) && sameValue(a.type, b.type) &&
           sameValue(a.content, b.content);
}

}  // namespace orbelan
