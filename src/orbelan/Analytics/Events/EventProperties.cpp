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

// Whether value is a number that JSON cannot hold.
bool unholdableNumber(const PlatformValue& value) {
    const PlatformNumber* number = value.ifNumber();
    return number != nullptr && !number->isBoolean() && !number->decimalValue();
}

// A copy of value with each number that JSON cannot hold made null, its place appended to nulled; path names value.
// Called on values checked for depth already, so the recursion stays shallow.
PlatformValue nullingUnholdable(const PlatformValue& value, const std::string& path, std::vector<std::string>& nulled) {
    if (unholdableNumber(value)) {
        nulled.push_back(path);
        return PlatformValue::null();
    }
    if (const auto* list = value.ifArray()) {
        PlatformValue::Array copy;
        copy.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            copy.push_back(nullingUnholdable((*list)[i], path + "[" + std::to_string(i) + "]", nulled));
        }
        return PlatformValue(std::move(copy));
    }
    if (const auto* dictionary = value.ifDictionary()) {
        PlatformDictionary copy;
        for (const auto& [key, member] : *dictionary)
            copy.emplace(key, nullingUnholdable(member, path + "." + key, nulled));
        return PlatformValue(std::move(copy));
    }
    return value;
}

AnyError tooDeep() {
    return AnyError(EventPropertiesError{"properties or traits nest deeper than " +
                                         std::to_string(EventProperties::kMaxDepth) + " levels"});
}

}  // namespace

platform::Expected<EventProperties::Converted, AnyError> EventProperties::fromDictionary(
    const PlatformDictionary& dictionary) {
    // Checked before converting, so that a hostile depth never reaches the recursive conversion.
    for (const auto& [key, member] : dictionary) {
        if (deeperThan(member, kMaxDepth - 1)) return platform::Unexpected(tooDeep());
    }
    auto json = JSON::fromDictionary(dictionary);
    if (json) return Converted{std::move(*json), {}};
    // A NaN or an infinity is what a host's arithmetic gives now and then: it goes as null, as JSON writers make it,
    // rather than taking the event's other properties with it. The copy is made only for such a dictionary.
    Converted converted;
    PlatformDictionary nulled;
    for (const auto& [key, member] : dictionary) nulled.emplace(key, nullingUnholdable(member, key, converted.nulled));
    if (converted.nulled.empty()) return platform::Unexpected(AnyError(std::move(json).error()));
    auto retried = JSON::fromDictionary(nulled);
    if (!retried) return platform::Unexpected(AnyError(std::move(retried).error()));
    converted.json = std::move(*retried);
    return converted;
}

platform::Expected<JSON, AnyError> EventProperties::checkDepth(JSON value) {
    if (platform::json::nestsDeeperThan(value.jsonValue(), kMaxDepth)) return platform::Unexpected(tooDeep());
    return value;
}

}  // namespace orbelan
