#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "orbelan/Models/VAST/VastAd.h"
#include "orbelan/Models/VAST/VastCreative.h"
#include "orbelan/Models/VAST/VastLinearCreative.h"

namespace orbelan {

/// The index of the creative whose part of the kind named by part plays or shows: of the creatives that
/// have such a part, the lowest sequence, those without one after those with one, ties in document order.
/// None when no creative has such a part. An ad often puts a companion creative before its linear one.
template <class Part>
std::optional<std::size_t> leadingCreative(const std::vector<VastCreative>& creatives,
                                           std::optional<Part> VastCreative::*part) {
    std::optional<std::size_t> leading;
    for (std::size_t i = 0; i < creatives.size(); ++i) {
        if (!(creatives[i].*part)) continue;
        const auto& sequence = creatives[i].sequence;
        if (!leading || (sequence && (!creatives[*leading].sequence || *sequence < *creatives[*leading].sequence))) {
            leading = i;
        }
    }
    return leading;
}

/// The linear part of the ad that plays (that of its leading linear creative); null when it has none.
inline const VastLinearCreative* playedLinear(const VastAd& ad) {
    const auto index = leadingCreative(ad.creatives, &VastCreative::linear);
    return index ? &*ad.creatives[*index].linear : nullptr;
}

}  // namespace orbelan
