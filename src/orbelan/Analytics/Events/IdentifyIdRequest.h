#pragma once

#include <memory>
#include <optional>
#include <string>

#include "orbelan/Analytics/Events/IdentifyUser.h"
#include "orbelan/Networking/Client/Request.h"

namespace orbelan {

/// Asks the unified-identity service for a token: POST of the device's identity and attributes as JSON to
/// the endpoint exactly, without authorisation; the answer is its body as text.
class IdentifyIdRequest : public Request<std::string> {
public:
    /// A request to url whose body describes the running device as it is now.
    explicit IdentifyIdRequest(std::string url);

    /// The endpoint text.
    const std::string& url() const { return url_; }
    /// The body.
    const IdentifyUser& request() const { return request_; }

    HTTPMethod method() const override { return HTTPMethod::post; }
    /// The endpoint, parsed.
    platform::URL baseURL() const override;
    std::string path() const override { return {}; }
    /// The body as a JSON dictionary.
    std::optional<RequestParameters> parameters() const override;
    AuthenticationMethod authentication() const override { return AuthenticationMethod::none(); }
    ContentType contentType() const override { return ContentType::json; }
    /// Refuses an endpoint that is not an http(s) URL before anything is sent.
    RequestAdapters adapters() const override;
    std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser() const override { return dataParser_; }

private:
    std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser_;
    std::string url_;
    IdentifyUser request_;
};

}  // namespace orbelan
