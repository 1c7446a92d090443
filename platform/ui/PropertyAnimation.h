#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <chrono>

#include "platform/ui/Geometry.h"

namespace orbelan::platform {

/// One property change made inside View::animate: what moved, from where to where, when and for how long.
/// Views keep these so that tests can read a fade or a slide without a screen.
struct PropertyAnimation {
    enum class Property { alpha, frame };

    Property property = Property::alpha;
    double fromAlpha = 0;
    double toAlpha = 0;
    Rect fromFrame;
    Rect toFrame;
    /// Seconds.
    double duration = 0;
    /// Seconds before the change starts.
    double delay = 0;
    /// When the animation was started, on the platform clock's monotonic scale.
    std::chrono::steady_clock::time_point start;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
