#include "orbelan/Networking/PostBidRequest.h"

#include "orbelan/Networking/RequestTarget.h"

namespace orbelan {

platform::URL PostBidRequest::baseURL() const { return httpURL(url_).value_or(unusedURL()); }

std::optional<RequestParameters> PostBidRequest::parameters() const {
    if (writtenBody_) return std::nullopt;
    // A bid request that cannot be encoded fails the post instead of sending an empty body.
    return RequestParameters::encoding(*request_);
}

RequestAdapters PostBidRequest::adapters() const {
    if (!httpURL(url_))
        return failingAdapters(OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL()));
    return Request<BidResponse>::adapters();
}

std::optional<RequestAdapters> PostBidRequest::suffixAdapters() const {
    if (!writtenBody_) return std::nullopt;
    return writtenBodyAdapters(writtenBody_);
}

}  // namespace orbelan
