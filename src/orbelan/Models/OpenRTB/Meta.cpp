/*
 * Maps a bid's advertiser id to its JSON key, instantiated for encoder and decoder.
 */
#include "orbelan/Models/OpenRTB/Meta.h"

#include "platform/json/Coding.h"

namespace orbelan {

template <class Coder>
void Meta::code(Coder& c) {
    c("advertiserId", advertiserId);
}
template void Meta::code(platform::json::Encoder&);
template void Meta::code(platform::json::Decoder&);

}  // namespace orbelan
