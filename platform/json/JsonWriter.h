#pragma once

#include <string>
#include <string_view>

#include "platform/json/JsonValue.h"

namespace orbelan::platform {

/// How a document is laid out.
struct JsonWriteOptions {
    /// Two-space indentation, one member per line, " : " between key and value.
    bool pretty = false;
};

/// Writes a value as JSON text; object keys come out in sorted order. Invalid UTF-8 in texts is
/// written as U+FFFD, so the output is always valid JSON.
std::string writeJson(const JsonValue& value, const JsonWriteOptions& options = {});

/// Appends one JSON string literal for text to out, quotes included.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace orbelan::platform
