#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "orbelan/Core/AnyError.h"
#include "orbelan/Settings.h"
#include "platform/Export.h"

namespace orbelan {

/// The fixed settings of one analytics engine. Shared by reference: the engine's System state keeps
/// the same object for the engine's whole life, and nothing changes it once the engine is made.
/// Its error handler must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on
/// the main thread.
class ORBELAN_EXPORT Configuration {
public:
    /// The settings themselves.
    struct Values {
        /// The analytics write key.
        std::string writeKey;
        /// Period of the built-in destination's flush timer, in seconds.
        double flushInterval = 30.0;
        /// The built-in destination flushes when this many events are queued.
        std::int64_t flushAt = 20;
        /// Receives the engine's internal errors.
        std::function<void(const AnyError&)> errorHandler;
        /// The settings to start from when the storage holds none for the write key.
        std::optional<Settings> defaultSettings;
        /// Install the built-in destination at start-up.
        bool autoAddOrbelanDestination = true;
        /// Install the application-lifecycle events plugin and let it record events.
        bool trackApplicationLifecycleEvents = true;
    };

    /// A configuration for writeKey (any text, the empty one included) with the defaults above.
    explicit Configuration(std::string writeKey) { values.writeKey = std::move(writeKey); }

    /// The settings; change them before handing the configuration to an engine, never after.
    Values values;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
