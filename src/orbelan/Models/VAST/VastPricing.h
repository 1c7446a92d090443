#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "orbelan/Models/VAST/VastAttributes.h"
#include "platform/Export.h"

namespace orbelan {

/// How an ad is priced; travels as its raw text.
enum class PricingModel {
    cpc,
    cpm,
    cpe,
    cpv,
};

/// The raw text of a pricing model ("cpc", "cpm", "cpe", "cpv").
ORBELAN_EXPORT std::string_view toRaw(PricingModel value);
/// The pricing model whose raw text equals raw exactly; nothing for any other text.
ORBELAN_EXPORT std::optional<PricingModel> fromRaw(std::type_identity<PricingModel>, std::string_view raw);

/// The "Pricing" element of an ad: price, pricing model and currency.
struct ORBELAN_EXPORT VastPricing {
    PricingModel model = PricingModel::cpm;
    /// The "currency" attribute, as written.
    std::string currency;
    /// The price, filled from the element's text.
    std::optional<double> pricing;

    /// The pricing of a "Pricing" start tag; nothing when "model" or "currency" is missing or the model,
    /// in any letter case, names none of the four models.
    static std::optional<VastPricing> fromAttributes(const AttributeList& attrDict);

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("model", model);
        c("currency", currency);
        c("pricing", pricing);
    }

    friend ORBELAN_EXPORT bool operator==(const VastPricing& a, const VastPricing& b);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
