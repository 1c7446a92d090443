#pragma once

#include <string>

#include "platform/net/URLRequest.h"

namespace orbelan {

/// A debugging rendering of request as a curl command line, one piece per line; every piece is quoted
/// as a shell word and the Authorization value is masked.
std::string curlString(const platform::URLRequest& request);

}  // namespace orbelan
