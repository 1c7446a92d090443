/*
 * Maps pricing models to and from their raw text, reads a pricing from its start tag and compares
 * two pricings. Reading yields nothing unless both a known model and a currency are present; the
 * price itself is left for the element's text.
 */
#include "orbelan/Models/VAST/VastPricing.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {
namespace {

enum class VastPricingAttribute { model, currency };
constexpr std::array<std::string_view, 2> kAttributeNames = {"model", "currency"};

// The candidates fromRaw searches: a new model needs an entry here as well as a case in toRaw.
constexpr std::array kPricingModels = {PricingModel::cpc, PricingModel::cpm, PricingModel::cpe, PricingModel::cpv};

}  // namespace

std::string_view toRaw(PricingModel value) {
    switch (value) {
        case PricingModel::cpc: return "cpc";
        case PricingModel::cpm: return "cpm";
        case PricingModel::cpe: return "cpe";
        case PricingModel::cpv: return "cpv";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "cpm";
}

std::optional<PricingModel> fromRaw(std::type_identity<PricingModel>, std::string_view raw) {
    return caseWithRawText(kPricingModels, raw);
}

std::optional<VastPricing> VastPricing::fromAttributes(const AttributeList& attrDict) {
    const auto texts = takeAttributes<VastPricingAttribute>(attrDict, kAttributeNames);
    const auto modelText = texts[VastPricingAttribute::model];
    if (!modelText) return std::nullopt;
    // fromRaw matches exact text, so the model is lowercased first: "CPM" becomes "cpm" and is
    // found.
    const auto model = fromRaw(std::type_identity<PricingModel>{}, lowercasedASCII(*modelText));
    if (!model) return std::nullopt;
    const auto currency = texts[VastPricingAttribute::currency];
    // Only presence is tested; the currency text is kept without a check against known codes.
    if (!currency) return std::nullopt;
    VastPricing record;
    record.model = *model;
    record.currency = std::string(*currency);
    return record;
}

bool operator==(const VastPricing& a, const VastPricing& b) {
    return a.model == b.model && vast::sameValue(a.currency, b.currency) && vast::sameValue(a.pricing, b.pricing);
}

}  // namespace orbelan
