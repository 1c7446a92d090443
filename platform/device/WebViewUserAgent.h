#pragma once

#include <optional>
#include <string>

#include "platform/json/JsonValue.h"

namespace orbelan::platform {

/// What a freshly made web view answers when asked for its value under the key "userAgent".
/// There is no browser engine here: the answer is configured text, read under a lock from any
/// thread without waiting for the main queue.
class WebViewUserAgent {
public:
    /// The value a key-value lookup would give: nothing, a text, or (on a misbehaving platform)
    /// some other kind of value.
    static std::optional<JsonValue> value();
    /// The user agent when the value is text, else nothing.
    static std::optional<std::string> text();

    /// Configures the user agent text.
    static void setText(std::string userAgent);
    /// Configures the raw lookup result, including non-text values and none (tests).
    static void setValue(std::optional<JsonValue> value);
    /// Restores the default text (tests).
    static void reset();
};

}  // namespace orbelan::platform
