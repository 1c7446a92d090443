/*
 * Binds the header-bidding object's fields to their JSON keys, in one list instantiated for both
 * the encoder and the decoder.
 */
#include "orbelan/Models/OpenRTB/PreBid.h"

#include "platform/json/Coding.h"

namespace orbelan {

template <class Coder>
void PreBid::code(Coder& c) {
    c("targeting", targeting);
    c("storerequest", storeRequest);
    c("cache", cache);
    c("meta", meta);
    c("bidid", bidID);
    c("type", type);
}
template void PreBid::code(platform::json::Encoder&);
template void PreBid::code(platform::json::Decoder&);

}  // namespace orbelan
