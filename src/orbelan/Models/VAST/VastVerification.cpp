/*
 * Starts a verification record from its tag's one attribute, leaving the other four fields empty,
 * and compares records on all five.
 */
#include "orbelan/Models/VAST/VastVerification.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VastAdVerificationAttribute { vendor };
// Must match the enum above in order and count.
constexpr std::array<std::string_view, 1> kAttributeNames = {"vendor"};

}  // namespace

VastVerification VastVerification::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<VastAdVerificationAttribute>(attrDict, kAttributeNames);
    VastVerification record;
    record.vendor = attributeURL(texts[VastAdVerificationAttribute::vendor]);
    return record;
}

bool operator==(const VastVerification& a, const VastVerification& b) {
    using vast::sameValue;
    // A field added to the record has to be added here too, or records differing only in it
    // compare equal.
    return sameValue(a.vendor, b.vendor) && sameValue(a.viewableImpression, b.viewableImpression) &&
           sameValue(a.javaScriptResource, b.javaScriptResource) && sameValue(a.flashResources, b.flashResources) &&
           sameValue(a.verificationParameters, b.verificationParameters);
}

}  // namespace orbelan
