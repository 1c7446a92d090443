/*
 * Posts a snapshot of the device, taken at construction, as a JSON body; an endpoint that fails
 * the httpURL check becomes a failure through the adapters.
 */
#include "orbelan/Analytics/Events/IdentifyIdRequest.h"

#include <utility>

#include "orbelan/Networking/AsDictionary.h"
#include "orbelan/Networking/Client/StringParsePipeline.h"
#include "orbelan/Networking/RequestTarget.h"

namespace orbelan {

IdentifyIdRequest::IdentifyIdRequest(std::string url)
    : dataParser_(std::make_shared<const StringParsePipeline>()), url_(std::move(url)) {
    request_.deviceIdentity = DeviceIdentity::current();
    request_.extraAttribute = ExtraAttribute::current();
}

// This signature cannot report a bad endpoint, so a filler is returned; adapters() repeats the
// check and supplies the failure.
platform::URL IdentifyIdRequest::baseURL() const { return httpURL(url_).value_or(unusedURL()); }

std::optional<RequestParameters> IdentifyIdRequest::parameters() const {
    auto dictionary = asDictionary(request_);
    // A body that cannot be encoded yields no parameters, not an error.
    if (!dictionary) return std::nullopt;
    return RequestParameters(std::move(*dictionary));
}

RequestAdapters IdentifyIdRequest::adapters() const {
    if (!httpURL(url_)) {
        return failingAdapters(OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL()));
    }
    return Request<std::string>::adapters();
}

}  // namespace orbelan
