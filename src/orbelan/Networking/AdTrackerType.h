#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Export.h"

namespace orbelan {

/// The kind of a tracker ping of a shown ad.
enum class AdTrackerType : std::int64_t {
    viewable = 0,
    clicked = 1,
    rendered = 2,
};

/// The type of raw value 0, 1 or 2; nothing for any other value.
ORBELAN_EXPORT std::optional<AdTrackerType> adTrackerTypeFromRaw(std::int64_t raw);
/// "viewable", "clicked" or "rendered", as the ping's console lines name it.
ORBELAN_EXPORT std::string_view name(AdTrackerType type);

}  // namespace orbelan

#endif  // ORBELAN_CPP20
