#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <array>
#include <cstdint>
#include <optional>

namespace orbelan {

/// The phase whose plugin list holds a plugin.
enum class PluginType : std::int64_t {
    /// First phase of event processing.
    before = 0,
    /// Second phase.
    enrichment = 1,
    /// Destinations.
    destination = 2,
    /// Last phase of event processing.
    after = 3,
    /// Plugins that event processing never calls.
    utility = 4,
};

/// Every phase, in the order every walk over all phases uses.
inline constexpr std::array<PluginType, 5> allPluginTypes{
    PluginType::before, PluginType::enrichment, PluginType::destination, PluginType::after, PluginType::utility};

/// The raw value of a phase.
constexpr std::int64_t toRaw(PluginType type) { return static_cast<std::int64_t>(type); }
/// The phase of a raw value 0 to 4; nothing for any other number, negative ones included.
constexpr std::optional<PluginType> pluginTypeFromRaw(std::int64_t raw) {
    if (static_cast<std::uint64_t>(raw) >= allPluginTypes.size()) return std::nullopt;
    return static_cast<PluginType>(raw);
}

/// Why a plugin receives settings: when it is added (initial) or later (refresh, which the kit never sends).
enum class UpdateType { initial, refresh };

}  // namespace orbelan

#endif  // ORBELAN_CPP20
