/*
 * Compares two sets of verification parameters by their text, the only field they have.
 */
#include "orbelan/Models/VAST/VastAdVerificationParameters.h"

#include "orbelan/Models/VAST/VastEquality.h"

namespace orbelan {

bool operator==(const VastAdVerificationParameters& a, const VastAdVerificationParameters& b) {
    return vast::sameValue(a.data, b.data);
}

}  // namespace orbelan
