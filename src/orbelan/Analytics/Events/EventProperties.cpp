#include "orbelan/Analytics/Events/EventProperties.h"

#include "platform/json/OrderedEncoder.h"

namespace orbelan {
namespace {

// Whether value nests more than limit levels; looks no deeper than limit + 1 levels.
bool deeperThan(const PlatformValue& value, std::size_t limit) {
    if (const auto* list = value.ifArray()) {
        if (limit == 0) return true;
        for (const auto& element : *list) {
            if (deeperThan(element, limit - 1)) return true;
        }
    } else if (const auto* dictionary = value.ifDictionary()) {
        if (limit == 0) return true;
        for (const auto& [key, member] : *dictionary) {
            if (deeperThan(member, limit - 1)) return true;
        }
    } else if (const JSON* json = value.ifJSON()) {
        return platform::json::nestsDeeperThan(json->jsonValue(), limit);
    }
    return false;
}

AnyError tooDeep() {
    return AnyError(EventPropertiesError{"properties or traits nest deeper than " +
                                         std::to_string(EventProperties::kMaxDepth) + " levels"});
}

}  // namespace

platform::Expected<JSON, AnyError> EventProperties::fromDictionary(const PlatformDictionary& dictionary) {
    // Checked before converting, so that a hostile depth never reaches the recursive conversion.
    for (const auto& [key, member] : dictionary) {
        if (deeperThan(member, kMaxDepth - 1)) return platform::Unexpected(tooDeep());
    }
    auto json = JSON::fromDictionary(dictionary);
    if (!json) return platform::Unexpected(AnyError(std::move(json).error()));
    return std::move(*json);
}

platform::Expected<JSON, AnyError> EventProperties::checkDepth(JSON value) {
    if (platform::json::nestsDeeperThan(value.jsonValue(), kMaxDepth)) return platform::Unexpected(tooDeep());
    return value;
}

}  // namespace orbelan
