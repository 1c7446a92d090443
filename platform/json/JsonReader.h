#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Expected.h"
#include "platform/Export.h"
#include "platform/json/JsonValue.h"

namespace orbelan::platform {

/// Why a document could not be read.
struct ORBELAN_EXPORT JsonReadError {
    std::string message;
};

/// Limits and shape rules for reading a document.
struct ORBELAN_EXPORT JsonReadOptions {
    /// Deepest nesting of arrays and objects accepted.
    std::size_t maxDepth = 512;
    /// Largest document accepted, in bytes.
    std::size_t maxBytes = 64 * 1024 * 1024;
    /// Accept a bare text, number, Boolean or null at the top level.
    bool allowFragments = false;
};

/// Reads one JSON document: UTF-8 validated, numbers kept exactly as decimals, nesting bounded.
ORBELAN_EXPORT Expected<JsonValue, JsonReadError> readJson(std::string_view bytes, const JsonReadOptions& options = {});

}  // namespace orbelan::platform
