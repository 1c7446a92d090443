/*
 * Points the public-address lookup at its host and refuses it with a failing adapter chain when
 * that host is not an http(s) URL; the answer is kept as plain text.
 */
#include "orbelan/Networking/FetchIPRequest.h"

#include "orbelan/Environment.h"
#include "orbelan/Networking/Client/StringParsePipeline.h"
#include "orbelan/Networking/RequestTarget.h"

namespace orbelan {

std::string fetchIPBaseURL() {
    static const std::string builtIn = "https://www.cloudflare.com";
    // Looked up on each call, while only the default is cached.
    if (auto origin = endpointHostOverride()) return *origin;
    return builtIn;
}

platform::URL FetchIPRequest::baseURL() const { return httpURL(fetchIPBaseURL()).value_or(unusedURL()); }

RequestAdapters FetchIPRequest::adapters() const {
    if (!httpURL(fetchIPBaseURL())) {
        return failingAdapters(OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL()));
    }
    return Request<std::string>::adapters();
}

std::shared_ptr<const ResponsePipelineTerminator<std::string>> FetchIPRequest::dataParser() const {
    return std::make_shared<const StringParsePipeline>();
}

}  // namespace orbelan
