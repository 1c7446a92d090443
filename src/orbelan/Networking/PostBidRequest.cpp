#include "orbelan/Networking/PostBidRequest.h"

#include "orbelan/Networking/AsDictionary.h"
#include "orbelan/Networking/RequestTarget.h"

namespace orbelan {

platform::URL PostBidRequest::baseURL() const { return httpURL(url_).value_or(unusedURL()); }

std::optional<RequestParameters> PostBidRequest::parameters() const {
    auto dictionary = asDictionary(request_);
    if (!dictionary) return std::nullopt;
    return RequestParameters(std::move(*dictionary));
}

RequestAdapters PostBidRequest::adapters() const {
    if (!httpURL(url_)) return failingAdapters(OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL()));
    return Request<BidResponse>::adapters();
}

}  // namespace orbelan
