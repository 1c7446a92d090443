/*
 * Maps a native ad link to its four JSON keys; one member list serves both the encoder and the
 * decoder.
 */
#include "orbelan/Models/OpenRTB/Link.h"

#include "platform/json/Coding.h"

namespace orbelan {

template <class Coder>
void Link::code(Coder& c) {
    c("url", url);
    c("clicktrackers", clickTrackers);
    c("fallback", fallbackURL);
    c("ext", ext);
}
template void Link::code(platform::json::Encoder&);
template void Link::code(platform::json::Decoder&);

}  // namespace orbelan
