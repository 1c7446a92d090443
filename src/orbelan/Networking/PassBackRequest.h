#pragma once

#include <string>

#include "orbelan/Networking/Client/Request.h"

namespace orbelan {

/// Fetches the markup text behind a passback URL: a GET to the URL exactly as given. A URL that is
/// not absolute http(s) (a file: URL, say) fails with requestFailed(missingURL) and nothing is read.
class PassBackRequest : public Request<std::string> {
public:
    /// A fetch of url.
    explicit PassBackRequest(std::string url) : url_(std::move(url)) {}

    /// The URL text.
    const std::string& url() const { return url_; }

    HTTPMethod method() const override { return HTTPMethod::get; }
    platform::URL baseURL() const override;
    std::string path() const override { return {}; }
    std::optional<RequestParameters> parameters() const override { return RequestParameters(Parameters{}); }
    AuthenticationMethod authentication() const override { return AuthenticationMethod::none(); }
    ContentType contentType() const override { return ContentType::none; }
    RequestAdapters adapters() const override;
    std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser() const override;

private:
    std::string url_;
};

}  // namespace orbelan
