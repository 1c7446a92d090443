#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <string>

#include "platform/Export.h"
#include "platform/time/Clock.h"

namespace orbelan::platform {

/// Writes calendar times as ISO 8601 internet date-times in UTC with milliseconds, such as
/// "1970-01-01T00:00:00.000Z". Keeps no state, so one formatter serves any number of threads at once.
class ORBELAN_EXPORT ISO8601DateFormatter {
public:
    /// The text of time; milliseconds are truncated, never rounded up into the next second.
    std::string string(Clock::WallTimePoint time) const;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
