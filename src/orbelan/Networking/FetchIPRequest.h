#pragma once

#include <string>

#include "orbelan/Networking/Client/Request.h"

namespace orbelan {

/// The root URL of the public IP-echo service, or the endpoint host override when one is set.
std::string fetchIPBaseURL();

/// Asks the IP-echo service for the device's public address: GET "cdn-cgi/trace", answered with
/// key=value lines, one of them "ip=…".
class FetchIPRequest : public Request<std::string> {
public:
    HTTPMethod method() const override { return HTTPMethod::get; }
    platform::URL baseURL() const override;
    std::string path() const override { return "cdn-cgi/trace"; }
    std::optional<RequestParameters> parameters() const override { return RequestParameters(Parameters{}); }
    AuthenticationMethod authentication() const override { return AuthenticationMethod::none(); }
    ContentType contentType() const override { return ContentType::none; }
    RequestAdapters adapters() const override;
    std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser() const override;
};

}  // namespace orbelan
