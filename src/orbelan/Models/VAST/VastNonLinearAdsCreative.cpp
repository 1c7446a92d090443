/*
 * Compares two non-linear parts of a creative by their tracking events and then their non-linear
 * ads.
 */
#include "orbelan/Models/VAST/VastNonLinearAdsCreative.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {

bool operator==(const VastNonLinearAdsCreative& a, const VastNonLinearAdsCreative& b) {
    return vast::sameValue(a.trackingEvents, b.trackingEvents) && vast::sameValue(a.nonLinear, b.nonLinear);
}

}  // namespace orbelan
