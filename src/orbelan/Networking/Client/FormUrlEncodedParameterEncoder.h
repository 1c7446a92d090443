#pragma once

#include <utility>

#include "orbelan/Networking/Client/RequestAdapter.h"
#include "orbelan/Networking/Client/RequestParameters.h"

namespace orbelan {

/// Writes the parameters as an application/x-www-form-urlencoded body.
class FormUrlEncodedParameterEncoder : public RequestAdapter {
public:
    /// An encoder of parameters.
    explicit FormUrlEncodedParameterEncoder(RequestParameters parameters) : parameters_(std::move(parameters)) {}

    Result<platform::URLRequest> adapted(platform::URLRequest request) const override;

private:
    RequestParameters parameters_;
};

}  // namespace orbelan
