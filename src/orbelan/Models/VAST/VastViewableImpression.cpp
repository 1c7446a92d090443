/*
 * Maps viewability kinds to and from raw text, starts an impression record from its tag, and picks
 * the URL list that belongs to a kind. The lists are empty when the record leaves fromAttributes.
 */
#include "orbelan/Models/VAST/VastViewableImpression.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VastViewableImpressionAttribute { id };
constexpr std::array<std::string_view, 1> kAttributeNames = {"id"};

// The kinds fromRaw searches; one left out here could not be read back from the text toRaw gives
// it.
constexpr std::array kTypes = {VastViewableImpressionType::viewable, VastViewableImpressionType::notViewable,
                               VastViewableImpressionType::viewUndetermined};

}  // namespace

std::string_view toRaw(VastViewableImpressionType value) {
    switch (value) {
        case VastViewableImpressionType::viewable: return "viewable";
        case VastViewableImpressionType::notViewable: return "notViewable";
        case VastViewableImpressionType::viewUndetermined: return "viewUndetermined";
    }
    return "viewable";
}

std::optional<VastViewableImpressionType> fromRaw(std::type_identity<VastViewableImpressionType>,
                                                  std::string_view raw) {
    return caseWithRawText(kTypes, raw);
}

std::optional<VastViewableImpression> VastViewableImpression::fromAttributes(const AttributeList& attrDict) {
    const auto id =
        takeAttributes<VastViewableImpressionAttribute>(attrDict, kAttributeNames)[VastViewableImpressionAttribute::id];
    // Only a missing attribute is refused; an empty id still makes a record.
    if (!id) return std::nullopt;
    VastViewableImpression record;
    record.id = std::string(*id);
    return record;
}

// Returns a reference into this record, not a copy, so it must not be used after the record is
// gone.
const std::vector<platform::URL>& VastViewableImpression::urls(VastViewableImpressionType type) const {
    switch (type) {
        case VastViewableImpressionType::viewable: return viewable;
        case VastViewableImpressionType::notViewable: return notViewable;
        case VastViewableImpressionType::viewUndetermined: return viewUndetermined;
    }
    // A value outside the three enumerators falls back to the viewable list, as toRaw falls back
    // to its text.
    return viewable;
}

bool operator==(const VastViewableImpression& a, const VastViewableImpression& b) {
    using vast::sameValue;
    return sameValue(a.id, b.id) && sameValue(a.url, b.url) && sameValue(a.viewable, b.viewable) &&
           sameValue(a.notViewable, b.notViewable) && sameValue(a.viewUndetermined, b.viewUndetermined);
}

}  // namespace orbelan
