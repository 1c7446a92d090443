/*
 * Starts a document record from its root tag and compares whole documents. Only the version is
 * known at the tag, so the ads and errors begin as empty lists.
 */
#include "orbelan/Models/VAST/VastModel.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class ModelAttribute { version };

}  // namespace

VastModel VastModel::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<ModelAttribute>(attrDict, std::array{versionAttributeName});
    VastModel record;
    // No version attribute gives an empty version, not a failure.
    record.version = std::string(texts[ModelAttribute::version].value_or(""));
    return record;
}

bool operator==(const VastModel& a, const VastModel& b) {
    using vast::sameValue;
    return sameValue(a.version, b.version) && sameValue(a.ads, b.ads) && sameValue(a.errors, b.errors);
}

}  // namespace orbelan
