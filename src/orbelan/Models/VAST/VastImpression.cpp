/*
 * Turns the attributes of an impression start tag into a record, with the URL still absent, and
 * compares two records by id and URL.
 */
#include "orbelan/Models/VAST/VastImpression.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class ImpressionAttribute { id };

}  // namespace

VastImpression VastImpression::fromAttributes(const AttributeList& attrDict) {
    // The one-name array is built in place, so its single slot is the one ImpressionAttribute::id
    // reads.
    const auto texts = takeAttributes<ImpressionAttribute>(attrDict, std::array{idAttributeName});
    VastImpression record;
    record.id = attributeText(texts[ImpressionAttribute::id]);
    return record;
}

bool operator==(const VastImpression& a, const VastImpression& b) {
    return vast::sameValue(a.id, b.id) && vast::sameValue(a.url, b.url);
}

}  // namespace orbelan
