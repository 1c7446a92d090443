#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>

#include "platform/json/JsonValue.h"
#include "platform/net/URL.h"

namespace orbelan::platform {

/// A frame of a page: whether it is the top one, and the address it shows.
struct FrameInfo {
    bool isMainFrame = true;
    std::optional<URL> url;
};

/// A message a page's script posted to a named handler (window.webkit.messageHandlers.NAME.postMessage).
/// The body is what the script passed: a text, a number, an object and so on.
struct ScriptMessage {
    std::string name;
    JsonValue body;
    FrameInfo frameInfo;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
