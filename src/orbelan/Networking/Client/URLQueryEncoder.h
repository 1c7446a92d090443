#pragma once

#include <utility>

#include "orbelan/Networking/Client/RequestAdapter.h"
#include "orbelan/Networking/Client/RequestParameters.h"

namespace orbelan {

/// Appends the parameters to the URL's query, percent-encoded; refuses a request without a URL.
class URLQueryEncoder : public RequestAdapter {
public:
    /// An encoder of parameters.
    explicit URLQueryEncoder(RequestParameters parameters) : parameters_(std::move(parameters)) {}

    Result<platform::URLRequest> adapted(platform::URLRequest request) const override;

private:
    RequestParameters parameters_;
};

}  // namespace orbelan
