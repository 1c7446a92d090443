#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>

#include "platform/web/UserContentController.h"

namespace orbelan::platform {

/// Which layout a page gets: the phone's or the desktop's.
enum class WebContentMode { recommended = 0, mobile = 1, desktop = 2 };

/// How a web view is set up: its script-message handlers and its pages' preferred content mode.
struct WebViewConfiguration {
    std::shared_ptr<UserContentController> userContentController = std::make_shared<UserContentController>();
    WebContentMode preferredContentMode = WebContentMode::recommended;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
