/*
 * Membership test and order-sensitive hash for destination lists.
 */
#include "orbelan/Analytics/Logging/LoggingType.h"

#include <algorithm>

namespace orbelan {

bool LoggingType::contains(LogDestination destination) const {
    return std::find(allTypes.begin(), allTypes.end(), destination) != allTypes.end();
}

std::size_t LoggingTypeHash::operator()(const LoggingType& type) const noexcept {
    std::size_t hash = std::hash<std::size_t>{}(type.allTypes.size());
    for (auto destination : type.allTypes) {
        // Multiplying before each addition makes position count, so [log, metric] and [metric,
        // log] normally hash apart, in step with operator==.
        hash = hash * 31 + static_cast<std::size_t>(destination) + 1;
    }
    return hash;
}

}  // namespace orbelan
