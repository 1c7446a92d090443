/*
 * Codes the two optional texts locating a cached bid, instantiated for the JSON encoder and
 * decoder.
 */
#include "orbelan/Models/OpenRTB/BidCacheInfo.h"

#include "platform/json/Coding.h"

namespace orbelan {

template <class Coder>
void BidCacheInfo::code(Coder& c) {
    c("url", url);
    c("cacheId", cacheId);
}
template void BidCacheInfo::code(platform::json::Encoder&);
template void BidCacheInfo::code(platform::json::Decoder&);

}  // namespace orbelan
