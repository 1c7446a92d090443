#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

// JSON coding of URLs: a URL travels as its whole text, and text that does not parse as a URL
// fails the decode as corrupted data.

#include "platform/json/Coding.h"
#include "platform/net/URL.h"

namespace orbelan::platform::json {

template <>
struct Codec<orbelan::platform::URL> {
    static void encode(CodingState&, const orbelan::platform::URL& value, JsonValue& out) {
        out = JsonValue(value.absoluteString());
    }
    static void decode(CodingState& state, JsonValue& in, orbelan::platform::URL& value) {
        const auto text = in.ifString();
        if (!text) return failKind(state, in, "a URL text");
        auto parsed = orbelan::platform::URL::parse(*text);
        if (!parsed) return state.fail(CodingError::Kind::dataCorrupted, "invalid URL \"" + std::string(*text) + "\"");
        value = std::move(*parsed);
    }
};

}  // namespace orbelan::platform::json

#endif  // ORBELAN_CPP20
