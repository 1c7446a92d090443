#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Core/PlatformValue.h"
#include "platform/Export.h"
#include "platform/json/JsonValue.h"

namespace orbelan {

/// A dotted path into nested dictionaries, such as "device.token": each component is a key, and every
/// component but the last leads into a nested dictionary.
///
/// Reads understand two rules a dictionary may hold in place of a plain value: {"@path": "$.a.b"} stands
/// for the value at "a.b" in a second dictionary, the reference, and {"@if": {...}} chooses "then" or
/// "else" by its "blank" or "exists" condition. Writes know no rules.
struct ORBELAN_EXPORT KeyPath {
    /// The first component.
    std::string current;
    /// The components after the first, in order.
    std::vector<std::string> remaining;

    /// Splits text at every "."; empty components are kept ("" gives one empty component).
    KeyPath(std::string_view text);
    KeyPath(const std::string& text) : KeyPath(std::string_view(text)) {}
    KeyPath(const char* text) : KeyPath(std::string_view(text)) {}

    /// The record form: KeyPath(current: "a", remaining: ["b", "c"]).
    std::string description() const;

    friend bool operator==(const KeyPath&, const KeyPath&) = default;
};

/// The value at the key path, rules resolved against reference; nothing when a step is missing or is
/// not a dictionary. A stored null marker is a value.
ORBELAN_EXPORT std::optional<PlatformValue> valueForKeyPath(const PlatformDictionary& dictionary,
                                                            const KeyPath& keyPath,
                                                            const PlatformValue* reference = nullptr);

/// Whether the read with the same key path and reference gives a value.
ORBELAN_EXPORT bool exists(const PlatformDictionary& dictionary, const KeyPath& keyPath,
                           const PlatformValue* reference = nullptr);

/// Stores value at the key path, replacing whatever stands on the way with dictionaries; nothing (or the
/// absent case) removes the last key, though the dictionaries on the way are still created.
ORBELAN_EXPORT void setValue(PlatformDictionary& dictionary, std::optional<PlatformValue> value,
                             const KeyPath& keyPath);

/// The value at the key path inside a JSON object, read in place with the same rules; nullptr when a step
/// is missing or is not an object.
ORBELAN_EXPORT const platform::JsonValue* valueForKeyPath(const platform::JsonValue::Object& object,
                                                          const KeyPath& keyPath,
                                                          const platform::JsonValue* reference = nullptr);

/// Stores value at the key path inside a JSON object, in place, replacing whatever stands on the way with
/// objects.
ORBELAN_EXPORT void setValue(platform::JsonValue::Object& object, platform::JsonValue value, const KeyPath& keyPath);

/// Reads the value at the key path (rules resolved), lets change alter it, and writes the result back.
ORBELAN_EXPORT void updateValue(PlatformDictionary& dictionary, const KeyPath& keyPath,
                                const std::function<void(std::optional<PlatformValue>&)>& change,
                                const PlatformValue* reference = nullptr);

}  // namespace orbelan

#endif  // ORBELAN_CPP20
