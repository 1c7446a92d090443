#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <concepts>
#include <optional>
#include <string>

#include "orbelan/Core/JSON.h"
#include "orbelan/Core/PlatformValue.h"
#include "platform/Expected.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonValue.h"

namespace orbelan {

/// Encodable properties or traits for the event API: any codable value except a dictionary of platform
/// values (which has its own overloads) and a text (which would read as a user id).
template <class T>
concept EventEncodable = JSONCodable<T> && !std::convertible_to<T, std::optional<PlatformDictionary>> &&
                         !std::convertible_to<T, std::string>;

/// A host's encodable properties or traits, encoded where their type is known, so that they can reach the
/// engine inside the library. It encodes to what the host's value encoded to, and fails as it failed.
struct EncodedPayload {
    platform::Expected<platform::JsonValue, platform::json::CodingError> encoded;

    /// The encoded value; nothing for an absent optional, which then stays absent for the engine.
    template <EventEncodable T>
    static std::optional<EncodedPayload> of(const T& value) {
        if constexpr (platform::json::IsOptional<T>::value) {
            if (!value.has_value()) return std::nullopt;
        }
        return present(value);
    }
    /// The encoded value, always present: an absent optional encodes as null.
    template <EventEncodable T>
    static EncodedPayload present(const T& value) {
        return EncodedPayload{platform::json::encode(value)};
    }
};

}  // namespace orbelan

/// Written only: the engine encodes properties and traits, it never decodes them.
template <>
struct orbelan::platform::json::Codec<orbelan::EncodedPayload> {
    static void encode(CodingState& state, const orbelan::EncodedPayload& payload, JsonValue& out) {
        if (payload.encoded) {
            out = payload.encoded.value();
        } else if (!state.failed()) {
            state.error = payload.encoded.error();
        }
    }
};

#endif  // ORBELAN_CPP20
