/*
 * Rewrites the given URL once, in the constructor, and keeps the result in target_. An unusable
 * text leaves target_ empty, which baseURL() covers with a stand-by URL and adapters() turns into
 * a failure.
 */
#include "orbelan/Networking/ViewAdRequest.h"

#include "orbelan/Networking/Client/StringParsePipeline.h"
#include "orbelan/Networking/RequestTarget.h"

namespace orbelan {

ViewAdRequest::ViewAdRequest(std::string_view url) {
    auto source = httpURL(url);
    if (!source) return;
    std::string host = *source->host();
    // The parser hands IPv6 hosts back without their brackets.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    // Scheme http, host h, port 8080, path /p and query a=1 become https, h and /p?a=1.
    std::string text = "https://" + host + source->path();
    if (auto query = source->query()) text += "?" + *query;
    target_ = httpURL(text);
}

platform::URL ViewAdRequest::baseURL() const { return target_.value_or(unusedURL()); }

RequestAdapters ViewAdRequest::adapters() const {
    if (!target_)
        return failingAdapters(OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL()));
    return Request<std::string>::adapters();
}

std::shared_ptr<const ResponsePipelineTerminator<std::string>> ViewAdRequest::dataParser() const {
    return std::make_shared<const StringParsePipeline>();
}

}  // namespace orbelan
