#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <concepts>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Core/JSON.h"
#include "orbelan/Core/PlatformValue.h"
#include "platform/Expected.h"
#include "platform/Export.h"
#include "platform/json/Coding.h"

namespace orbelan {

/// A destination plugin, or anything else named by a key in the integrations; the engine's plugins sit
/// above the settings, so they are named by what they offer.
template <class P>
concept KeyedPlugin = requires(const P& plugin) {
    { plugin.key() } -> std::convertible_to<std::string_view>;
};

/// The settings document of one analytics write key: which destinations are on and with which
/// parameters, plus three sections carried as they are. Built locally and kept by the storage; nothing
/// downloads it.
struct ORBELAN_EXPORT Settings {
    /// The name of the built-in destination: its key and the one entry of the default document.
    static constexpr std::string_view builtInDestinationKey = "Orbelan";

    /// One entry per destination key: its settings object, or true for a destination switched on by hand.
    std::optional<JSON> integrations;
    /// Carried, not interpreted.
    std::optional<JSON> plan;
    /// Carried, not interpreted.
    std::optional<JSON> edgeFunction;
    /// Carried, not interpreted.
    std::optional<JSON> middlewareSettings;

    /// A document with every field absent (what decoding {} gives).
    Settings() = default;
    /// The default document of a write key, with the current event-collection endpoint as its host.
    explicit Settings(std::string_view writeKey);
    /// The default document: integrations holding only the built-in destination's
    /// {"apiKey": writeKey, "apiHost": apiHost}.
    Settings(std::string_view writeKey, std::string_view apiHost);

    /// Reads a document from JSON text: any object decodes (unknown keys ignored, a missing field is
    /// absent, a null one holds JSON null); anything else fails.
    static platform::Expected<Settings, platform::json::CodingError> decode(std::string_view text);
    /// The document as JSON text, present fields only.
    std::string encode(bool pretty = false) const;

    /// The entry under key as plain values, when it is an object; nothing otherwise.
    std::optional<PlatformDictionary> integrationSettings(std::string_view key) const;
    /// The entry under key decoded as T, when it is an object or a list that decodes; nothing otherwise.
    template <JSONCodable T>
    std::optional<T> integrationSettings(std::string_view key) const;
    /// The typed lookup under the plugin's key.
    template <JSONCodable T, KeyedPlugin P>
    std::optional<T> integrationSettings(const P& plugin) const {
        return integrationSettings<T>(std::string_view(plugin.key()));
    }
    /// Whether integrations is an object with an entry under key, whatever its value.
    bool hasIntegrationSettings(std::string_view key) const;
    /// hasIntegrationSettings under the plugin's key.
    template <KeyedPlugin P>
    bool hasIntegrationSettings(const P& plugin) const {
        return hasIntegrationSettings(std::string_view(plugin.key()));
    }

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("integrations", integrations);
        c("plan", plan);
        c("edgeFunction", edgeFunction);
        c("middlewareSettings", middlewareSettings);
        if constexpr (C::isDecoding) {
            // Each field holds any JSON value, null included: a key given as null is not a missing one.
            const auto keepNull = [&](std::string_view key, std::optional<JSON>& field) {
                if (!field && c.contains(key) && !c.contains(key, true)) field = JSON::null();
            };
            keepNull("integrations", integrations);
            keepNull("plan", plan);
            keepNull("edgeFunction", edgeFunction);
            keepNull("middlewareSettings", middlewareSettings);
        }
    }

    /// Equal when both encode to the same pretty text (keys are written in a fixed order, so equal
    /// contents compare equal).
    friend ORBELAN_EXPORT bool operator==(const Settings& a, const Settings& b);

private:
    const platform::JsonValue* integrationEntry(std::string_view key) const;
};

template <JSONCodable T>
std::optional<T> Settings::integrationSettings(std::string_view key) const {
    const platform::JsonValue* entry = integrationEntry(key);
    if (entry == nullptr || (entry->ifObject() == nullptr && entry->ifArray() == nullptr)) return std::nullopt;
    auto decoded = platform::json::decode<T>(*entry);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

}  // namespace orbelan

#endif  // ORBELAN_CPP20
