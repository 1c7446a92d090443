#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstddef>
#include <vector>

#include "orbelan/Models/VAST/VastModel.h"
#include "platform/Export.h"

namespace orbelan {

/// How the ads of a document relate to each other, told by which of them carry a sequence.
enum class TrackerModelType {
    /// No ad has a sequence (or there are no ads).
    standAlone,
    /// Every ad has a sequence.
    adPod,
    /// Some ads have a sequence and some not.
    adBuffet,
};

/// A VAST document with the classification of its ads.
struct ORBELAN_EXPORT TrackerModel {
    TrackerModelType type = TrackerModelType::standAlone;
    VastModel vastModel;

    /// Classifies vastModel's ads by their sequence numbers and keeps the document.
    explicit TrackerModel(VastModel vastModel);

    /// The indexes of the ads in the order they play: a pod's by ascending sequence (equal sequences in
    /// document order); otherwise document order.
    std::vector<std::size_t> playOrder() const;

    /// The ads to track, in order: for a pod, its sequenced ads that have the part by ascending sequence
    /// (equal sequences in document order); otherwise the first ad that has the part, alone.
    std::vector<VastAd> adsToTrack(bool (*hasPart)(const VastAd&)) const;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
