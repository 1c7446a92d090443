/*
 * Describes a batch upload whose body comes either from a BatchRequest, encoded through
 * parameters(), or from text written beforehand, supplied through suffixAdapters(). Once written
 * text is set, parameters() yields nothing, so the two never both provide a body. baseURL() and
 * adapters() each look up the endpoint when called.
 */
#include "orbelan/Storage/PostBatchRequest.h"

#include "orbelan/Environment.h"
#include "orbelan/Networking/RequestTarget.h"

namespace orbelan {

PostBatchRequest::PostBatchRequest(HTTPMethod method, std::string path, AuthenticationMethod authentication,
                                   std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser,
                                   std::optional<BatchRequest> request)
    : method_(method),
      path_(std::move(path)),
      authentication_(std::move(authentication)),
      dataParser_(std::move(dataParser)),
      request_(std::make_shared<const std::optional<BatchRequest>>(std::move(request))) {}

PostBatchRequest::PostBatchRequest(HTTPMethod method, std::string path, AuthenticationMethod authentication,
                                   std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser,
                                   BatchRequest request, std::string writtenBody)
    : PostBatchRequest(method, std::move(path), std::move(authentication), std::move(dataParser), std::move(request)) {
    // Assigned in the body because a delegating constructor can have no member initialisers of its
    // own.
    writtenBody_ = std::make_shared<const std::string>(std::move(writtenBody));
}

// A URL has to be returned even when the endpoint gives none; in that case adapters() fails the
// request with missingURL.
platform::URL PostBatchRequest::baseURL() const { return httpURL(batchEndpointURL()).value_or(unusedURL()); }

std::optional<RequestParameters> PostBatchRequest::parameters() const {
    // The star reaches the shared optional, which may hold no request. Written text takes
    // precedence over a request kept beside it.
    if (!*request_ || writtenBody_) return std::nullopt;
    // A body that cannot be encoded fails the upload instead of sending an empty one.
    return RequestParameters::encoding(**request_);
}

RequestAdapters PostBatchRequest::adapters() const {
    if (!httpURL(batchEndpointURL())) {
        return failingAdapters(OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL()));
    }
    return Request<std::string>::adapters();
}

std::optional<RequestAdapters> PostBatchRequest::suffixAdapters() const {
    if (!writtenBody_) return std::nullopt;
    return writtenBodyAdapters(writtenBody_);
}

}  // namespace orbelan
