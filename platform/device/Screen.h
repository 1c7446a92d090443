#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include "platform/Export.h"

namespace orbelan::platform {

/// The main screen's metrics. A headless Linux host has no screen: by default the bounds are empty
/// and both scales are 1 until the host program or a test sets them. Safe to call from any thread.
class ORBELAN_EXPORT Screen {
public:
    /// A rectangle in logical points.
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };

    /// The screen's bounds in logical points.
    static Rect bounds();
    /// Physical pixels per logical point.
    static double scale();
    /// The native physical-to-logical pixel ratio.
    static double nativeScale();

    /// Overrides the bounds.
    static void setBounds(Rect bounds);
    /// Overrides the scale.
    static void setScale(double scale);
    /// Overrides the native scale.
    static void setNativeScale(double nativeScale);
    /// Restores the defaults (tests).
    static void reset();
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
