/*
 * Reads a wrapper's three flags from its start tag and compares wrappers on those flags and the
 * tag URI, which fromAttributes leaves empty.
 */
#include "orbelan/Models/VAST/VastWrapper.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VastWrapperAttribute { followAdditionalWrappers, allowMultipleAds, fallbackOnNoAd };
// Same order as the enum, since the texts are indexed by its enumerators.
constexpr std::array<std::string_view, 3> kAttributeNames = {"followAdditionalWrappers", "allowMultipleAds",
                                                             "fallbackOnNoAd"};

}  // namespace

VastWrapper VastWrapper::fromAttributes(const AttributeList& attrDict) {
    using enum VastWrapperAttribute;
    const auto texts = takeAttributes<VastWrapperAttribute>(attrDict, kAttributeNames);
    VastWrapper wrapper;
    // Inside the brackets the name is the enumerator, which the block's using enum puts ahead of
    // the member of the same name; after "wrapper." it is the member.
    wrapper.followAdditionalWrappers = attributeBool(texts[followAdditionalWrappers]);
    wrapper.allowMultipleAds = attributeBool(texts[allowMultipleAds]);
    wrapper.fallbackOnNoAd = attributeBool(texts[fallbackOnNoAd]);
    return wrapper;
}

bool operator==(const VastWrapper& a, const VastWrapper& b) {
    using vast::sameValue;
    return sameValue(a.followAdditionalWrappers, b.followAdditionalWrappers) &&
           sameValue(a.allowMultipleAds, b.allowMultipleAds) && sameValue(a.fallbackOnNoAd, b.fallbackOnNoAd) &&
           sameValue(a.adTagUri, b.adTagUri);
}

}  // namespace orbelan
