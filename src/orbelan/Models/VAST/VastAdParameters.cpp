/*
 * Builds the ad parameters record from its start tag, leaving the content absent, and compares two
 * records by both fields.
 */
#include "orbelan/Models/VAST/VastAdParameters.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VastAdParametersAttribute { xmlEncoded };
constexpr std::array<std::string_view, 1> kAttributeNames = {"xmlEncoded"};

}  // namespace

VastAdParameters VastAdParameters::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<VastAdParametersAttribute>(attrDict, kAttributeNames);
    VastAdParameters record;
    // The looked-up text is only a view into the attributes; attributeText copies it, so the
    // record can outlive them.
    record.xmlEncoded = attributeText(texts[VastAdParametersAttribute::xmlEncoded]);
    return record;
}

bool operator==(const VastAdParameters& a, const VastAdParameters& b) {
    return vast::sameValue(a.xmlEncoded, b.xmlEncoded) && vast::sameValue(a.content, b.content);
}

}  // namespace orbelan
