/*
 * Builds the request around one URL, which target() puts together anew at each call from the
 * current base URL and the encoded content id. baseURL() has to return a URL in any case, so a
 * target that can't be built is reported by adapters() instead.
 */
#include "orbelan/Networking/VideoIndexingRequest.h"

#include "orbelan/Environment.h"
#include "orbelan/Networking/Client/StringParsePipeline.h"
#include "orbelan/Networking/RequestTarget.h"

namespace orbelan {

std::optional<platform::URL> VideoIndexingRequest::target() const {
    auto segment = pathSegment(contentId_);
    if (!segment) return std::nullopt;
    return httpURL(videoIndexingBaseURL() + "/sdk/v1/content/" + *segment + "/indexing");
}

platform::URL VideoIndexingRequest::baseURL() const { return target().value_or(unusedURL()); }

std::optional<RequestParameters> VideoIndexingRequest::parameters() const {
    Parameters parameters;
    parameters.emplace("container_uuid", platform::JsonValue(containerUUid_));
    return RequestParameters(std::move(parameters));
}

RequestAdapters VideoIndexingRequest::adapters() const {
    // Checked before target(), which is also empty for such an id and would have the failure
    // blamed on a missing URL.
    if (!pathSegment(contentId_)) return failingAdapters(invalidPathSegmentError("content id"));
    if (!target())
        return failingAdapters(OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL()));
    return Request<std::string>::adapters();
}

std::shared_ptr<const ResponsePipelineTerminator<std::string>> VideoIndexingRequest::dataParser() const {
    return std::make_shared<const StringParsePipeline>();
}

}  // namespace orbelan
