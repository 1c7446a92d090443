/*
 * Builds, reads and writes the settings document and looks up its per-destination entries. The
 * lookups here share integrationEntry, and equality rests on encode.
 */
#include "orbelan/Settings.h"

#include "orbelan/Environment.h"

namespace orbelan {

// The endpoint is read once, at construction; a later environment change does not reach a document
// already built.
Settings::Settings(std::string_view writeKey) : Settings(writeKey, batchEndpointURL()) {}

Settings::Settings(std::string_view writeKey, std::string_view apiHost) {
    JSON::Object destination{{"apiKey", JSON(writeKey)}, {"apiHost", JSON(apiHost)}};
    // Key k and host h give {"Orbelan": {"apiKey": "k", "apiHost": "h"}}; the other three fields
    // stay absent.
    integrations = JSON(JSON::Object{{std::string(builtInDestinationKey), JSON(std::move(destination))}});
}

platform::Expected<Settings, platform::json::CodingError> Settings::decode(std::string_view text) {
    return platform::json::decodeText<Settings>(text);
}

std::string Settings::encode(bool pretty) const {
    // Every field is a JSON value, which always encodes.
    return toJSONString(*this, pretty);
}

// The pointer is borrowed from integrations, so it must not outlive this object or a change to
// that field.
const platform::JsonValue* Settings::integrationEntry(std::string_view key) const {
    if (!integrations) return nullptr;
    const JSON::Object* object = integrations->ifObject();
    if (object == nullptr) return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &found->second;
}

// An entry of true gives nothing here, yet hasIntegrationSettings reports it as present.
std::optional<PlatformDictionary> Settings::integrationSettings(std::string_view key) const {
    const platform::JsonValue* entry = integrationEntry(key);
    if (entry == nullptr) return std::nullopt;
    return JSON(*entry).dictionaryValue();
}

bool Settings::hasIntegrationSettings(std::string_view key) const { return integrationEntry(key) != nullptr; }

bool operator==(const Settings& a, const Settings& b) { return a.encode(true) == b.encode(true); }

}  // namespace orbelan
