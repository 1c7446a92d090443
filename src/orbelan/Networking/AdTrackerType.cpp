/*
 * Converts raw numbers to tracker kinds, and kinds to console names.
 */
#include "orbelan/Networking/AdTrackerType.h"

namespace orbelan {

std::optional<AdTrackerType> adTrackerTypeFromRaw(std::int64_t raw) {
    switch (raw) {
        case 0: return AdTrackerType::viewable;
        case 1: return AdTrackerType::clicked;
        case 2: return AdTrackerType::rendered;
        default: return std::nullopt;
    }
}

std::string_view name(AdTrackerType type) {
    switch (type) {
        case AdTrackerType::viewable: return "viewable";
        case AdTrackerType::clicked: return "clicked";
        case AdTrackerType::rendered: return "rendered";
    }
    // Reached only by a value outside the enumerators, such as a cast 7; without a default case,
    // compilers can warn about unhandled kinds.
    return "viewable";
}

}  // namespace orbelan
