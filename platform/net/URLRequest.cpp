/*
 * Turns a raw number into a cache policy, rejecting values outside 0 to 5.
 */
#include "platform/net/URLRequest.h"

namespace orbelan::platform {

std::optional<URLRequestCachePolicy> urlRequestCachePolicyFromRaw(int raw) {
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<URLRequestCachePolicy>(raw);
}

}  // namespace orbelan::platform
