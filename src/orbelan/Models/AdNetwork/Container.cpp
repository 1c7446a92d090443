/*
 * Scans for an ad unit; changing inventories can leave the returned pointer dangling.
 */
#include "orbelan/Models/AdNetwork/Container.h"

namespace orbelan {

const Inventory* Container::inventory(std::int64_t unitID) const {
    for (const auto& candidate : inventories) {
        if (candidate.id == unitID) return &candidate;
    }
    return nullptr;
}

}  // namespace orbelan
