/*
 * Supplies the default origin and the default adapter chain that shapes a URL request before it is
 * sent. Session::urlRequest runs the chain in order, so each adapter receives what the one before
 * it produced. The overridable getters are read while the chain is built, and the lambdas capture
 * plain values, so they do not refer back to this object.
 */
#include "orbelan/Networking/Client/RequestBase.h"

#include "orbelan/Networking/Client/AnyRequestAdapter.h"
#include "orbelan/Networking/Client/FormUrlEncodedParameterEncoder.h"
#include "orbelan/Networking/Client/HeaderAdapter.h"
#include "orbelan/Networking/Client/JSONParameterEncoder.h"
#include "orbelan/Networking/Client/TokenAdapter.h"
#include "orbelan/Networking/Client/URLQueryEncoder.h"
#include "platform/system/Fatal.h"

namespace orbelan {

platform::URL RequestBase::baseURL() const {
    static const platform::URL url = *platform::URL::parse("https://orbelan.com");
    return url;
}

RequestAdapters RequestBase::adapters() const {
    RequestAdapters chain;
    chain.push_back(HeaderAdapter::defaultAdapter());

    const HTTPMethod requestMethod = method();
    chain.push_back(std::make_shared<const AnyRequestAdapter>([requestMethod](platform::URLRequest request) {
        request.httpMethod = std::string(toRaw(requestMethod));
        return Result<platform::URLRequest>::success(std::move(request));
    }));

    const ContentType type = contentType();
    if (auto requestParameters = parameters()) {
        // GET picks the query encoder whatever the content type is. For other methods the type
        // decides, and parameters with neither of the two types handled below stop the process.
        if (requestMethod == HTTPMethod::get) {
            chain.push_back(std::make_shared<const URLQueryEncoder>(std::move(*requestParameters)));
        } else if (type == ContentType::formUrlEncoded) {
            chain.push_back(std::make_shared<const FormUrlEncodedParameterEncoder>(std::move(*requestParameters)));
        } else if (type == ContentType::json) {
            chain.push_back(std::make_shared<const JSONParameterEncoder>(std::move(*requestParameters)));
        } else {
            platform::fatalError("[OrbelanUniversalSDK] You must specify a contentType to use POST request.");
        }
    }

    // Depends on the type alone, so a GET or a request without parameters gets the header too,
    // json unless overridden. It comes after the encoder in the chain.
    if (type != ContentType::none) {
        chain.push_back(std::make_shared<const AnyRequestAdapter>([type](platform::URLRequest request) {
            request.setValue(headerValue(type), "Content-Type");
            return Result<platform::URLRequest>::success(std::move(request));
        }));
    }

    // Without a token no adapter is added.
    if (auto token = authentication().tokenValue()) chain.push_back(std::make_shared<const TokenAdapter>(*token));
    return chain;
}

}  // namespace orbelan
