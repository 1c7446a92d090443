#pragma once

#include <optional>
#include <string>
#include <vector>

#include "orbelan/Networking/Client/AuthenticationMethod.h"
#include "orbelan/Networking/Client/ContentType.h"
#include "orbelan/Networking/Client/HTTPMethod.h"
#include "orbelan/Networking/Client/RequestAdapter.h"
#include "orbelan/Networking/Client/RequestParameters.h"
#include "platform/net/URL.h"
#include "platform/net/URLComponents.h"
#include "platform/net/URLRequest.h"

namespace orbelan {

/// The part of an outgoing call's description that does not depend on its response type: where it goes,
/// what it carries, how it is authenticated and which adapters shape its URL request. Every value is
/// worked out afresh on each read.
class RequestBase {
public:
    virtual ~RequestBase() = default;

    /// The HTTP method.
    virtual HTTPMethod method() const = 0;
    /// The origin the path is appended to; by default the kit maker's HTTPS origin.
    virtual platform::URL baseURL() const;
    /// The path appended to baseURL as one path component; empty leaves baseURL unchanged.
    virtual std::string path() const = 0;
    /// Query items that replace the URL's query before any adapter runs; absent by default.
    virtual std::optional<std::vector<platform::URLQueryItem>> pathQueries() const { return std::nullopt; }
    /// The parameters; absent by default (an empty object still gets an encoder).
    virtual std::optional<RequestParameters> parameters() const { return std::nullopt; }
    /// How the request authenticates.
    virtual AuthenticationMethod authentication() const = 0;
    /// How parameters of a request other than GET travel; json by default.
    virtual ContentType contentType() const { return ContentType::json; }
    /// The adapter chain: headers, method, parameter encoder, Content-Type, bearer token (the default).
    virtual RequestAdapters adapters() const;
    /// Adapters run after adapters(); absent by default.
    virtual std::optional<RequestAdapters> suffixAdapters() const { return std::nullopt; }
    /// Seconds without progress before the request fails; 30 by default.
    virtual double timeout() const { return 30.0; }
    /// The cache policy; by default the answer always comes from the network.
    virtual platform::URLRequestCachePolicy cachePolicy() const {
        return platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData;
    }

protected:
    RequestBase() = default;
    RequestBase(const RequestBase&) = default;
    RequestBase& operator=(const RequestBase&) = default;
};

}  // namespace orbelan
