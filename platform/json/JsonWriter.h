#pragma once

#include <string>
#include <string_view>

#include "platform/Export.h"
#include "platform/json/JsonValue.h"

namespace orbelan::platform {

/// How a document is laid out.
struct ORBELAN_EXPORT JsonWriteOptions {
    /// Two-space indentation, one member per line, " : " between key and value.
    bool pretty = false;
};

/// Writes a value as JSON text; object keys come out in sorted order. Invalid UTF-8 in texts is
/// written as U+FFFD, so the output is always valid JSON.
ORBELAN_EXPORT std::string writeJson(const JsonValue& value, const JsonWriteOptions& options = {});

/// Appends one JSON string literal for text to out, quotes included.
ORBELAN_EXPORT void appendJsonString(std::string& out, std::string_view text);

}  // namespace orbelan::platform
