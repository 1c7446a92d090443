/*
 * Builds an ad break from its start tag's attributes and maps break kinds to and from raw text.
 * Parsing and fromRaw search the same table, but unmatched text gives unknown in the first and
 * nothing in the second.
 */
#include "orbelan/Models/VAST/VMAPAdBreak.h"

namespace orbelan {
namespace {

// Must keep the order of the names passed to takeAttributes, because each case indexes the text
// found for its name.
enum class AdBreakAttribute { breakId, breakType, timeOffset, repeatAfter };

// A kind left out of this table cannot be read from text, even if toRaw names it.
constexpr std::array kBreakTypes = {VMAPAdBreakType::linear, VMAPAdBreakType::nonlinear, VMAPAdBreakType::display,
                                    VMAPAdBreakType::unknown};

}  // namespace

std::string_view toRaw(VMAPAdBreakType value) {
    switch (value) {
        case VMAPAdBreakType::linear: return "linear";
        case VMAPAdBreakType::nonlinear: return "nonlinear";
        case VMAPAdBreakType::display: return "display";
        case VMAPAdBreakType::unknown: return "unknown";
    }
    return "unknown";
}

std::optional<VMAPAdBreakType> fromRaw(std::type_identity<VMAPAdBreakType>, std::string_view raw) {
    return caseWithRawText(kBreakTypes, raw);
}

VMAPAdBreak VMAPAdBreak::fromAttributes(const AttributeList& attrDict) {
    using enum AdBreakAttribute;
    const auto texts = takeAttributes<AdBreakAttribute>(
        attrDict,
        std::array{breakIdAttributeName, breakTypeAttributeName, timeOffsetAttributeName, repeatAfterAttributeName});
    VMAPAdBreak adBreak;
    adBreak.breakId = attributeText(texts[breakId]);
    adBreak.repeatAfter = attributeText(texts[repeatAfter]);
    if (const auto type = texts[breakType]) {
        adBreak.breakType = caseWithRawText(kBreakTypes, *type).value_or(VMAPAdBreakType::unknown);
    }
    // A missing attribute and an empty one look the same afterwards, unlike breakId, which is
    // optional.
    adBreak.timeOffset = texts[timeOffset].value_or("");
    return adBreak;
}

}  // namespace orbelan
