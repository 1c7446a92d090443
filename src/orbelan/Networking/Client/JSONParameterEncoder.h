#pragma once

#include <utility>

#include "orbelan/Networking/Client/RequestAdapter.h"
#include "orbelan/Networking/Client/RequestParameters.h"

namespace orbelan {

/// Writes the parameters as one compact JSON object body.
class JSONParameterEncoder : public RequestAdapter {
public:
    /// An encoder of parameters.
    explicit JSONParameterEncoder(RequestParameters parameters) : parameters_(std::move(parameters)) {}

    Result<platform::URLRequest> adapted(platform::URLRequest request) const override;

private:
    RequestParameters parameters_;
};

}  // namespace orbelan
