/*
 * Ties the stored request's id to its JSON key, with one listing instantiated for both directions.
 */
#include "orbelan/Models/OpenRTB/StoreRequest.h"

#include "platform/json/Coding.h"

namespace orbelan {

template <class Coder>
void StoreRequest::code(Coder& c) {
    c("id", id);
}
template void StoreRequest::code(platform::json::Encoder&);
template void StoreRequest::code(platform::json::Decoder&);

}  // namespace orbelan
