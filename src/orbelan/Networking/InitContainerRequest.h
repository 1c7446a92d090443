#pragma once

#include <string>

#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Networking/Client/Request.h"

namespace orbelan {

/// Fetches the container configuration of an ad-network write key: POST "{}" to the ad-network
/// API's "container/<write key>", the key encoded as one path segment; the answer decodes as a Container.
class InitContainerRequest : public Request<Container> {
public:
    /// A request for the container of writeKey.
    explicit InitContainerRequest(std::string writeKey) : configurationID_(std::move(writeKey)) {}

    /// The write key the container is fetched for.
    const std::string& configurationID() const { return configurationID_; }

    HTTPMethod method() const override { return HTTPMethod::post; }
    /// The ad-network base URL of the current environment with "/container/<write key>".
    platform::URL baseURL() const override;
    std::string path() const override { return {}; }
    std::optional<RequestParameters> parameters() const override { return RequestParameters(Parameters{}); }
    AuthenticationMethod authentication() const override { return AuthenticationMethod::none(); }
    /// Refuses a base URL that is not http(s) and a write key of "." or "..".
    RequestAdapters adapters() const override;

private:
    std::optional<platform::URL> target() const;

    std::string configurationID_;
};

}  // namespace orbelan
