/*
 * Replaces the request body with the parameters written as query pair text, and leaves the headers
 * as they are.
 */
#include "orbelan/Networking/Client/FormUrlEncodedParameterEncoder.h"

#include "orbelan/Networking/Client/ParameterEncodingFailure.h"
#include "orbelan/Networking/Client/QueryComponents.h"

namespace orbelan {

Result<platform::URLRequest> FormUrlEncodedParameterEncoder::adapted(platform::URLRequest request) const {
    // Checked first, because the object is dereferenced below without a test of its own.
    if (const auto* error = parameters_.error()) return parameterEncodingFailure(*error);
    const std::string text = queryPairText(*parameters_.object(), platform::CharacterSet::urlQueryAllowed());
    request.httpBody = std::vector<std::uint8_t>(text.begin(), text.end());
    return Result<platform::URLRequest>::success(std::move(request));
}

}  // namespace orbelan
