/*
 * Classifies a document's ads once, at construction, and lets that type decide both the play order
 * and how many ads are picked. Selection walks the play order, so the two agree.
 */
#include "orbelan/VAST/TrackerModel.h"

#include <algorithm>
#include <utility>

namespace orbelan {

TrackerModel::TrackerModel(VastModel model) : vastModel(std::move(model)) {
    const auto& ads = vastModel.ads;
    auto sequenced = std::count_if(ads.begin(), ads.end(), [](const VastAd& ad) { return ad.sequence.has_value(); });
    if (sequenced == 0) {
        // An empty document ends here too, before 0 == size() could make it a pod.
        type = TrackerModelType::standAlone;
    } else if (sequenced == static_cast<std::ptrdiff_t>(ads.size())) {
        type = TrackerModelType::adPod;
    } else {
        type = TrackerModelType::adBuffet;
    }
}

std::vector<std::size_t> TrackerModel::playOrder() const {
    const auto& ads = vastModel.ads;
    std::vector<std::size_t> order(ads.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (type == TrackerModelType::adPod) {
        // Dereferencing the sequences relies on adPod meaning that every ad has one. Sequences 2,
        // 1, 1 give the order 1, 2, 0.
        std::stable_sort(order.begin(), order.end(),
                         [&ads](std::size_t a, std::size_t b) { return *ads[a].sequence < *ads[b].sequence; });
    }
    return order;
}

std::vector<VastAd> TrackerModel::adsToTrack(bool (*hasPart)(const VastAd&)) const {
    std::vector<VastAd> selected;
    for (const std::size_t i : playOrder()) {
        const VastAd& ad = vastModel.ads[i];
        if (!hasPart(ad)) continue;
        selected.push_back(ad);
        if (type != TrackerModelType::adPod) break;
    }
    return selected;
}

}  // namespace orbelan
