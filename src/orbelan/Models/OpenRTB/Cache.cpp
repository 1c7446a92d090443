/*
 * Maps a bid's cache record to its three JSON keys, instantiated for both encoding and decoding.
 */
#include "orbelan/Models/OpenRTB/Cache.h"

#include "platform/json/Coding.h"

namespace orbelan {

template <class Coder>
void Cache::code(Coder& c) {
    c("key", key);
    c("url", url);
    c("bids", bids);
}
template void Cache::code(platform::json::Encoder&);
template void Cache::code(platform::json::Decoder&);

}  // namespace orbelan
