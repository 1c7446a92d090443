#pragma once

#include <optional>
#include <string>

#include "orbelan/Networking/Client/Request.h"

namespace orbelan {

/// Calls a tracker URL: a GET over HTTPS to the URL's host (its scheme, user and port dropped) with
/// its path and query as they are encoded; the answer is read as text. A text that is no http(s) URL
/// with a host fails with requestFailed(missingURL) and nothing is sent.
class ViewAdRequest : public Request<std::string> {
public:
    /// A ping of url, which must already be percent-encoded.
    explicit ViewAdRequest(std::string_view url);

    /// The URL the ping goes to, absent when url could not be taken apart.
    const std::optional<platform::URL>& target() const { return target_; }

    HTTPMethod method() const override { return HTTPMethod::get; }
    platform::URL baseURL() const override;
    std::string path() const override { return {}; }
    AuthenticationMethod authentication() const override { return AuthenticationMethod::none(); }
    ContentType contentType() const override { return ContentType::none; }
    RequestAdapters adapters() const override;
    std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser() const override;

private:
    std::optional<platform::URL> target_;
};

}  // namespace orbelan
