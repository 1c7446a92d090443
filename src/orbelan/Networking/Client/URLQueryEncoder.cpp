/*
 * Rebuilds the request's URL with the parameters added after any query it already has, and leaves
 * the rest of the request as it was.
 */
#include "orbelan/Networking/Client/URLQueryEncoder.h"

#include "orbelan/Networking/Client/ParameterEncodingFailure.h"
#include "orbelan/Networking/Client/QueryComponents.h"
#include "platform/net/URLComponents.h"

namespace orbelan {

Result<platform::URLRequest> URLQueryEncoder::adapted(platform::URLRequest request) const {
    using platform::URLRequest;
    if (!request.url) {
        return Result<URLRequest>::failure(
            OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL()));
    }
    // Must come before object() is dereferenced below.
    if (const auto* error = parameters_.error()) return parameterEncodingFailure(*error);
    const Parameters& parameters = *parameters_.object();
    // Returning here keeps the URL untouched, with no stray "?" or "&" at its end.
    if (parameters.empty()) return Result<URLRequest>::success(std::move(request));

    platform::URLComponents components(*request.url);
    std::string query;
    // The old query is taken still encoded, so its escapes are not encoded twice.
    if (auto old = components.percentEncodedQuery()) query = *old + "&";
    // Delimiters are removed so that "a&b" becomes "a%26b" instead of starting a new pair.
    static const auto valueSet = platform::CharacterSet::urlQueryAllowed().removing("!*'();:@&=+$,/?%#[]");
    query += queryPairText(parameters, valueSet);
    // Every pair is fully escaped, so the components always accept the text.
    if (components.setPercentEncodedQuery(query)) {
        if (auto url = components.url()) request.url = std::move(*url);
    }
    return Result<URLRequest>::success(std::move(request));
}

}  // namespace orbelan
