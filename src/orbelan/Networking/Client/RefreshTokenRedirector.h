#pragma once

#include "orbelan/Networking/Client/ResponsePipeline.h"

namespace orbelan {

/// Applies to a 401 answer of a token-authenticated request. The kit has no token refresh, so it lets the
/// walk go on and the status check reports the 401.
class RefreshTokenRedirector : public ResponsePipelineRedirector {
public:
    bool shouldApply(const RequestBase& request, const std::vector<std::uint8_t>& data,
                     const platform::HTTPURLResponse& response) const override;
    StepError redirect(const RequestBase& request, const std::vector<std::uint8_t>& data,
                       const platform::HTTPURLResponse& response, const Done& done) const override;
};

}  // namespace orbelan
