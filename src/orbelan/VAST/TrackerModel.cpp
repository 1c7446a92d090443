#include "orbelan/VAST/TrackerModel.h"

#include <algorithm>
#include <utility>

namespace orbelan {

TrackerModel::TrackerModel(VastModel model) : vastModel(std::move(model)) {
    const auto& ads = vastModel.ads;
    auto sequenced = std::count_if(ads.begin(), ads.end(), [](const VastAd& ad) { return ad.sequence.has_value(); });
    if (sequenced == 0) {
        type = TrackerModelType::standAlone;
    } else if (sequenced == static_cast<std::ptrdiff_t>(ads.size())) {
        type = TrackerModelType::adPod;
    } else {
        type = TrackerModelType::adBuffet;
    }
}

std::vector<VastAd> TrackerModel::adsToTrack(bool (*hasPart)(const VastAd&)) const {
    const auto& ads = vastModel.ads;
    std::vector<VastAd> selected;
    if (type == TrackerModelType::adPod) {
        for (const auto& ad : ads) {
            if (ad.sequence && hasPart(ad)) selected.push_back(ad);
        }
        std::stable_sort(selected.begin(), selected.end(),
                         [](const VastAd& a, const VastAd& b) { return *a.sequence < *b.sequence; });
    } else {
        auto first = std::find_if(ads.begin(), ads.end(), hasPart);
        if (first != ads.end()) selected.push_back(*first);
    }
    return selected;
}

}  // namespace orbelan
