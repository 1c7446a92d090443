/*
 * Builds the container address from the write key and turns a key or base URL that cannot form one
 * into a failing adapter chain.
 */
#include "orbelan/Networking/InitContainerRequest.h"

#include "orbelan/Environment.h"
#include "orbelan/Networking/RequestTarget.h"

namespace orbelan {

std::optional<platform::URL> InitContainerRequest::target() const {
    auto segment = pathSegment(configurationID_);
    if (!segment) return std::nullopt;
    return httpURL(adNetworkBaseURL() + "/container/" + *segment);
}

platform::URL InitContainerRequest::baseURL() const { return target().value_or(unusedURL()); }

RequestAdapters InitContainerRequest::adapters() const {
    // Tested before target(), which is empty for a bad key too, so that each cause keeps its own
    // error.
    if (!pathSegment(configurationID_)) return failingAdapters(invalidPathSegmentError("write key"));
    if (!target())
        return failingAdapters(OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL()));
    return Request<Container>::adapters();
}

}  // namespace orbelan
