#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "orbelan/Models/VAST/VastCompanionCreative.h"
#include "platform/Export.h"

namespace orbelan {

/// How many of its companions a player must show.
enum class CompanionsRequirement {
    all,
    any,
    none,
};

/// The raw text of a requirement ("all", "any", "none").
ORBELAN_EXPORT std::string_view toRaw(CompanionsRequirement value);
/// The requirement whose raw text equals raw exactly; nothing for any other text.
ORBELAN_EXPORT std::optional<CompanionsRequirement> fromRaw(std::type_identity<CompanionsRequirement>,
                                                            std::string_view raw);

/// One "CompanionAds" element of a creative: the requirement and the companions.
struct ORBELAN_EXPORT VastCompanionAds {
    static constexpr std::string_view companionElementName = "Companion";
    static constexpr std::string_view requiredAttributeName = "required";

    /// The "required" attribute; `none` when missing or not exactly a raw text ("ANY" included).
    CompanionsRequirement required = CompanionsRequirement::none;
    /// The finished "Companion" children, in document order.
    std::vector<VastCompanionCreative> companions;

    /// The companion ads of a "CompanionAds" start tag; never fails.
    static VastCompanionAds fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("required", required);
        c("companions", companions);
    }

    friend ORBELAN_EXPORT bool operator==(const VastCompanionAds& a, const VastCompanionAds& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
