/*
 * Turns the two attributes of a start tag into an ad id record and compares such records on all
 * three fields.
 */
#include "orbelan/Models/VAST/VastUniversalAdId.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class UniversalAdIdAttribute { idRegistry, idValue };
// Kept in enumerator order, because the texts taken for these names are looked up by enumerator.
constexpr std::array<std::string_view, 2> kAttributeNames = {"idRegistry", "idValue"};

}  // namespace

std::optional<VastUniversalAdId> VastUniversalAdId::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<UniversalAdIdAttribute>(attrDict, kAttributeNames);
    const auto registry = texts[UniversalAdIdAttribute::idRegistry];
    const auto value = texts[UniversalAdIdAttribute::idValue];
    // A tag with only idValue yields no record, so the caller has to handle an empty result.
    if (!registry || !value) return std::nullopt;
    VastUniversalAdId record;
    record.idRegistry = std::string(*registry);
    record.idValue = std::string(*value);
    return record;
}

bool operator==(const VastUniversalAdId& a, const VastUniversalAdId& b) {
    using vast::sameValue;
    return sameValue(a.idRegistry, b.idRegistry) && sameValue(a.idValue, b.idValue) &&
           sameValue(a.uniqueCreativeId, b.uniqueCreativeId);
}

}  // namespace orbelan
