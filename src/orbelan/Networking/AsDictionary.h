#pragma once

#include <optional>

#include "orbelan/Networking/Client/RequestParameters.h"
#include "platform/json/Coding.h"

namespace orbelan {

/// value's JSON as a text-keyed dictionary; nothing when value cannot be encoded or its JSON is
/// not an object (an array or a bare scalar). Reports no error.
template <class T>
std::optional<Parameters> asDictionary(const T& value) {
    auto encoded = platform::json::encode(value);
    if (!encoded) return std::nullopt;
    if (auto* object = encoded->ifObject()) return std::move(*object);
    return std::nullopt;
}

}  // namespace orbelan
