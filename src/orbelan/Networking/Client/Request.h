#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "orbelan/Networking/Client/BadHTTPStatusRedirector.h"
#include "orbelan/Networking/Client/JSONParsePipeline.h"
#include "orbelan/Networking/Client/RefreshTokenRedirector.h"
#include "orbelan/Networking/Client/RequestBase.h"
#include "orbelan/Networking/Client/ResponsePipeline.h"
#include "platform/system/Fatal.h"

namespace orbelan {

/// The description of one outgoing call whose successful answer yields a T. A request type derives from
/// Request<T>, supplies method(), path() and authentication(), and overrides any other default it needs:
///
///     struct ContainerRequest : Request<Container> {
///         HTTPMethod method() const override { return HTTPMethod::get; }
///         platform::URL baseURL() const override { return host; }
///         std::string path() const override { return "container/" + writeKey; }
///         AuthenticationMethod authentication() const override { return AuthenticationMethod::none(); }
///         ...
///     };
///
/// Request values are copied freely; the session keeps its own copy while the call runs.
template <class T>
class Request : public RequestBase {
public:
    /// The value a successful answer yields.
    using Response = T;

    /// The pipelines that judge the answer: the token-refresh redirector (token authentication only), the
    /// status check for 200-299, then dataParser() (the default).
    virtual std::vector<ResponsePipeline<T>> pipelines() const {
        std::vector<ResponsePipeline<T>> list;
        if (authentication().isToken()) {
            list.push_back(ResponsePipeline<T>::redirector(std::make_shared<const RefreshTokenRedirector>()));
        }
        list.push_back(ResponsePipeline<T>::redirector(std::make_shared<const BadHTTPStatusRedirector>()));
        list.push_back(ResponsePipeline<T>::terminator(dataParser()));
        return list;
    }
    /// Pipelines walked in front of pipelines(); absent by default.
    virtual std::optional<std::vector<ResponsePipeline<T>>> prefixPipelines() const { return std::nullopt; }
    /// The terminator of the default list: JSON decoding with the shared default decoder. A response type
    /// that JSON cannot hold must override it.
    virtual std::shared_ptr<const ResponsePipelineTerminator<T>> dataParser() const {
        if constexpr (JSONDecodable<T>) {
            return std::make_shared<const JSONParsePipeline<T>>(defaultJSONDecoder());
        } else {
            platform::fatalError("[OrbelanUniversalSDK] A request whose response is not JSON must set its dataParser.");
        }
    }

protected:
    Request() = default;
    Request(const Request&) = default;
    Request& operator=(const Request&) = default;
};

}  // namespace orbelan
