#pragma once

#include "orbelan/Networking/Client/ResponsePipeline.h"

namespace orbelan {

/// Stops the walk for a status outside 200-299 with invalidHTTPStatusAPIError, carrying the decoded error
/// body ({"error", "error_description"} or {"message"}) and the body text.
class BadHTTPStatusRedirector : public ResponsePipelineRedirector {
public:
    /// The accepted statuses: 200 up to but not including 300.
    static constexpr int validLowerBound = 200;
    static constexpr int validUpperBound = 300;

    bool shouldApply(const RequestBase& request, const std::vector<std::uint8_t>& data,
                     const platform::HTTPURLResponse& response) const override;
    StepError redirect(const RequestBase& request, const std::vector<std::uint8_t>& data,
                       const platform::HTTPURLResponse& response, const Done& done) const override;
};

}  // namespace orbelan
