/*
 * Flattens a platform's optional fields into plain ones; a flag is true only above zero, so absent
 * and 0 both give false.
 */
#include "orbelan/Networking/Endpoint.h"

#include "orbelan/Models/AdNetwork/DemandSidePlatform.h"

namespace orbelan {

Endpoint::Endpoint(const DemandSidePlatform& platform)
    : id(platform.id),
      name(platform.name.value_or("unknown")),
      url(platform.url.value_or("")),
      type(kTypeDSP),
      directDeal(platform.directDeal.value_or(0) > 0),
      isHeaderBidding(platform.headerBidding.value_or(0) > 0) {}

}  // namespace orbelan
