/*
 * Fetches the given URL as text; one that httpURL() rejects gets a placeholder address and
 * adapters that fail.
 */
#include "orbelan/Networking/PassBackRequest.h"

#include "orbelan/Networking/Client/StringParsePipeline.h"
#include "orbelan/Networking/RequestTarget.h"

namespace orbelan {

platform::URL PassBackRequest::baseURL() const { return httpURL(url_).value_or(unusedURL()); }

RequestAdapters PassBackRequest::adapters() const {
    // baseURL() can only return a URL, so the rejection is reported here.
    if (!httpURL(url_))
        return failingAdapters(OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL()));
    return Request<std::string>::adapters();
}

std::shared_ptr<const ResponsePipelineTerminator<std::string>> PassBackRequest::dataParser() const {
    return std::make_shared<const StringParsePipeline>();
}

}  // namespace orbelan
