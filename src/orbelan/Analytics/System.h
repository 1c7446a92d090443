#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <optional>
#include <string>

#include "orbelan/Analytics/Configuration.h"
#include "orbelan/Core/Store.h"
#include "orbelan/Settings.h"
#include "platform/Export.h"

namespace orbelan {

class Storage;

/// The engine's state of configuration, settings and switches, kept in its store.
struct ORBELAN_EXPORT System : State {
    /// The engine's configuration; the same object in every value of one engine.
    std::shared_ptr<const Configuration> configuration;
    /// The settings document; present in every value the engine produces.
    std::optional<Settings> settings;
    /// False from the start; nothing changes it.
    bool running = false;
    /// Whether process(event) runs events.
    bool enabled = true;

    /// Marks key as enabled (true) in the settings' integrations, replacing whatever entry it had; leaves
    /// settings without integrations, with integrations that are not an object, or whose entries cannot be
    /// written back, as they are.
    class AddDestinationToSettingsAction : public Action<System> {
    public:
        explicit AddDestinationToSettingsAction(std::string key) : key(std::move(key)) {}
        System reduce(System state) const override;
        std::string key;
    };

    /// Sets (not toggles) the enabled switch.
    class ToggleEnabledAction : public Action<System> {
    public:
        explicit ToggleEnabledAction(bool enabled) : enabled(enabled) {}
        System reduce(System state) const override;
        bool enabled;
    };

private:
    // The engine makes the first value, from its storage, which is the kit's own.
    friend class Analytics;

    // The first value of an engine: the settings kept by the storage, else the configuration's default settings,
    // else the default document of the write key; not running, enabled.
    static System initialState(std::shared_ptr<const Configuration> configuration, const Storage& storage);
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
