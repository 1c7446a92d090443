/*
 * Gives a new request its UUID and leaves context absent.
 */
#include "orbelan/Networking/AdRequest.h"

#include "platform/system/UUID.h"

namespace orbelan {

AdRequest::AdRequest() : id_(platform::uuidString()) {}

}  // namespace orbelan
