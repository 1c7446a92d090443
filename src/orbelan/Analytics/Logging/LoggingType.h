#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/Export.h"

namespace orbelan {

/// The destinations a log target is registered for.
struct ORBELAN_EXPORT LoggingType {
    /// Where a message goes: a log line, a metric or an event's history.
    enum class LogDestination { log, metric, history };

    /// The destinations served, in the order given.
    std::vector<LogDestination> allTypes;

    LoggingType() = default;
    explicit LoggingType(std::vector<LogDestination> types) : allTypes(std::move(types)) {}

    /// Whether destination is among allTypes.
    bool contains(LogDestination destination) const;

    /// Equal lists in the same order: [log, metric] and [metric, log] are different keys.
    friend bool operator==(const LoggingType&, const LoggingType&) = default;
};

/// Hash of a LoggingType: the count, then each destination in order.
struct ORBELAN_EXPORT LoggingTypeHash {
    std::size_t operator()(const LoggingType& type) const noexcept;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
