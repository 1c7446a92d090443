#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Core/AnyError.h"
#include "orbelan/Core/JSON.h"
#include "orbelan/Core/PlatformValue.h"
#include "platform/Expected.h"
#include "platform/Export.h"

namespace orbelan {

/// Why properties or traits were refused before any conversion was tried.
struct ORBELAN_EXPORT EventPropertiesError {
    std::string description;
};

/// Turns the host's properties and traits into the JSON an event carries. Values nested deeper than
/// kMaxDepth are refused: written into a batch file they would make it unreadable.
struct ORBELAN_EXPORT EventProperties {
    /// Deepest nesting of lists and objects accepted in properties or traits.
    static constexpr std::size_t kMaxDepth = 256;

    /// What fromDictionary made of a dictionary.
    struct Converted {
        JSON json;
        /// Where a number that JSON cannot hold (a NaN, an infinity, a magnitude beyond the decimal range) stood,
        /// each made null: "price", "items[2].cost". Empty when every number converted.
        std::vector<std::string> nulled;
    };
    /// An object with the dictionary's keys, a number that JSON cannot hold made null (see Converted::nulled);
    /// fails with the first other value that has no JSON form (a date, ...) or when the dictionary nests too deeply.
    static platform::Expected<Converted, AnyError> fromDictionary(const PlatformDictionary& dictionary);

    /// The JSON of an encodable value, which must encode to an object or a list; nothing when the value is
    /// an absent optional and absentFails is false (no properties is no failure).
    template <JSONCodable T>
    static std::optional<platform::Expected<JSON, AnyError>> fromEncodable(const T& value, bool absentFails) {
        if constexpr (platform::json::IsOptional<T>::value) {
            if (!value.has_value() && !absentFails) return std::nullopt;
        }
        auto json = JSON::fromEncodable(value);
        if (!json) return json;
        return checkDepth(std::move(*json));
    }

    /// The value itself, or a failure when it nests deeper than kMaxDepth.
    static platform::Expected<JSON, AnyError> checkDepth(JSON value);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
