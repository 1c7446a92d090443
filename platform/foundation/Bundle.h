#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Expected.h"
#include "platform/Export.h"
#include "platform/json/JsonValue.h"

namespace orbelan::platform {

/// An application bundle's identity: its info dictionary. Linux programs have no bundles, so the
/// host program sets the main bundle's info dictionary, or names a JSON file holding it; until
/// then the main bundle has an empty dictionary. Bundles are immutable snapshots, safe to share.
class ORBELAN_EXPORT Bundle {
public:
    /// The main bundle as it is now; a later setMain() does not change a bundle already returned.
    static Bundle main();

    /// Replaces the main bundle's info dictionary.
    static void setMain(JsonValue::Object infoDictionary);
    /// Replaces the main bundle's info dictionary with the JSON object in the file at path (at most
    /// 1 MiB); on failure the main bundle is left unchanged and the reason is returned.
    static Expected<void, std::string> loadMain(const std::string& path);

    /// Replaces the main bundle's localized info dictionary (the entries of the user's language that
    /// stand in for info dictionary entries, such as a translated display name).
    static void setMainLocalized(JsonValue::Object localizedInfoDictionary);

    /// The whole info dictionary.
    const JsonValue::Object& infoDictionary() const { return *info_; }
    /// The localized info dictionary; empty unless the host set one.
    const JsonValue::Object& localizedInfoDictionary() const { return *localized_; }
    /// The info value under key, or nothing when the dictionary has none.
    std::optional<JsonValue> objectForInfoDictionaryKey(std::string_view key) const;
    /// The bundle's identifier: the text under "CFBundleIdentifier", or nothing.
    std::optional<std::string> bundleIdentifier() const;

private:
    Bundle(std::shared_ptr<const JsonValue::Object> info, std::shared_ptr<const JsonValue::Object> localized)
        : info_(std::move(info)), localized_(std::move(localized)) {}

    std::shared_ptr<const JsonValue::Object> info_;
    std::shared_ptr<const JsonValue::Object> localized_;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
