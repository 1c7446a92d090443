// The entry's event calls with the host's own encodable properties and traits. Kept apart from
// "orbelan/Orbelan.h" so that a file that does not use them does not compile the coding templates.
#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string>
#include <utility>

#include "orbelan/Analytics/Events/EncodedPayload.h"
#include "orbelan/Orbelan.h"

namespace orbelan {

// A function with a deduced return type cannot be called before its body is seen, so callers must
// include this header. The value is encoded here, on the calling thread, and trackEncoded gets
// only the payload.
template <class T>
requires Orbelan::kEncodableArgument<T>
auto Orbelan::track(std::string name, const T& properties) {
    // Asserted in the body and not in the requires clause, so a type that cannot be encoded fails
    // with this text.
    static_assert(EventEncodable<T>, "properties must be codable (a code(Coder&) member or a platform::json::Codec)");
    trackEncoded(std::move(name), EncodedPayload::of(properties));
}

template <class T>
requires Orbelan::kEncodableArgument<T>
auto Orbelan::identify(std::string userId, const T& traits) {
    static_assert(EventEncodable<T>, "traits must be codable (a code(Coder&) member or a platform::json::Codec)");
    // This identifyEncoded takes a plain EncodedPayload, not an optional one, hence present where
    // the other calls use of.
    identifyEncoded(std::move(userId), EncodedPayload::present(traits));
}

// identify("u1") does not land here: the literal converts to std::string, so kEncodableArgument is
// false and u1 is a user id.
template <class T>
requires Orbelan::kEncodableArgument<T>
auto Orbelan::identify(const T& traits) {
    static_assert(EventEncodable<T>, "traits must be codable (a code(Coder&) member or a platform::json::Codec)");
    identifyEncoded(EncodedPayload::of(traits));
}

// A std::nullopt as properties selects the dictionary overload, because it converts to an optional
// PlatformDictionary.
template <class T>
requires Orbelan::kEncodableArgument<T>
auto Orbelan::screen(std::string title, std::optional<std::string> category, const T& properties) {
    static_assert(EventEncodable<T>, "properties must be codable (a code(Coder&) member or a platform::json::Codec)");
    screenEncoded(std::move(title), std::move(category), EncodedPayload::of(properties));
}

template <class T>
requires Orbelan::kEncodableArgument<T>
auto Orbelan::group(std::string groupId, const T& traits) {
    static_assert(EventEncodable<T>, "traits must be codable (a code(Coder&) member or a platform::json::Codec)");
    groupEncoded(std::move(groupId), EncodedPayload::of(traits));
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
