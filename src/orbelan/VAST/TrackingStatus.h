#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>

#include "orbelan/VAST/TrackingError.h"
#include "platform/Export.h"

namespace orbelan {

/// The state of a playback tracker.
enum class TrackingStatus {
    unknown,
    tracking,
    paused,
    complete,
    errored,
};

/// The error with which a tracker in that state refuses a progress tick; none while it is tracking or
/// paused.
ORBELAN_EXPORT std::optional<TrackingError> progressRefusal(TrackingStatus status);

}  // namespace orbelan

#endif  // ORBELAN_CPP20
