#pragma once

#include "orbelan/Analytics/Logging/LogTarget.h"

namespace orbelan {

/// The built-in log target: writes each message as one system-log entry of the subsystem "Orbelan",
/// in the category of its destination ("Log", "Metrics", "History").
class SystemTarget final : public LogTarget {
public:
    /// Writes "[Orbelan <KIND> <location>]\n<message>\n", the location being " - function:line" when the
    /// message has both; errors at the error level, warnings at the debug level, debug at the info level.
    void parseLog(const LogMessage& message) override;
};

}  // namespace orbelan
