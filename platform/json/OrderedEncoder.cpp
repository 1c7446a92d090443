/*
 * Recurses through containers, spending one level of limit on each, and stops at the first branch
 * too deep.
 */
#include "platform/json/OrderedEncoder.h"

namespace orbelan::platform::json {

bool nestsDeeperThan(const JsonValue& value, std::size_t limit) {
    if (const auto* array = value.ifArray()) {
        // Returning here keeps the unsigned limit - 1 below from wrapping.
        if (limit == 0) return true;
        for (const auto& element : *array) {
            if (nestsDeeperThan(element, limit - 1)) return true;
        }
    } else if (const auto* object = value.ifObject()) {
        if (limit == 0) return true;
        for (const auto& [key, member] : *object) {
            if (nestsDeeperThan(member, limit - 1)) return true;
        }
    }
    // Scalars get here even at limit 0, as do empty containers from limit 1.
    return false;
}

}  // namespace orbelan::platform::json
