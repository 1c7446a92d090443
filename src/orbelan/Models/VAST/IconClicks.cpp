/*
 * Compares two icon click records by value: the click-through and the click tracking must both
 * match.
 */
#include "orbelan/Models/VAST/IconClicks.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {

bool operator==(const IconClicks& a, const IconClicks& b) {
    return vast::sameValue(a.iconClickThrough, b.iconClickThrough) &&
           vast::sameValue(a.iconClickTracking, b.iconClickTracking);
}

}  // namespace orbelan
