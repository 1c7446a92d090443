#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>

#include "platform/net/URL.h"
#include "platform/web/ScriptMessage.h"

namespace orbelan::platform {

/// What made the page navigate.
enum class NavigationType {
    linkActivated = 0,
    formSubmitted = 1,
    backForward = 2,
    reload = 3,
    formResubmitted = 4,
    other = -1
};

/// A navigation the page asks for: where to, from which frame, into which frame (none for a new window).
struct NavigationAction {
    std::optional<URL> url;
    NavigationType navigationType = NavigationType::linkActivated;
    FrameInfo sourceFrame;
    std::optional<FrameInfo> targetFrame;
};

/// The features a page asked for a new window to have; none are kept.
struct WindowFeatures {};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
