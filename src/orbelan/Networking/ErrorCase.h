#pragma once

#include <string>

#include "orbelan/Core/OrbelanSDKError.h"

namespace orbelan {

/// An error's case and what identifies it ("URLSessionError(...)", "invalidHTTPStatusAPIError(status: 404)",
/// "dataParsingFailed(12 bytes, ...)"): the transport error, the status and decoded message of a failed
/// status, the decoder's complaint; never the response's headers or raw body.
std::string describeErrorCase(const OrbelanSDKError& error);

}  // namespace orbelan
