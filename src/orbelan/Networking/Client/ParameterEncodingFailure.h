#pragma once

#include "orbelan/Core/Result.h"
#include "orbelan/Networking/Client/RequestParameters.h"
#include "platform/net/URLRequest.h"

namespace orbelan {

/// The jsonEncodingFailed refusal of parameters that could not be made, for the three parameter encoders.
inline Result<platform::URLRequest> parameterEncodingFailure(const platform::json::CodingError& error) {
    return Result<platform::URLRequest>::failure(
        OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::jsonEncodingFailed(AnyError(error))));
}

}  // namespace orbelan
