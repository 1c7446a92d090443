#include "orbelan/Networking/Client/RefreshTokenRedirector.h"

namespace orbelan {

bool RefreshTokenRedirector::shouldApply(const RequestBase&, const std::vector<std::uint8_t>&,
                                         const platform::HTTPURLResponse& response) const {
    return response.statusCode == 401;
}

StepError RefreshTokenRedirector::redirect(const RequestBase&, const std::vector<std::uint8_t>&,
                                           const platform::HTTPURLResponse&, const Done& done) const {
    // Restarting with the same token would only get the same 401 again.
    return done(ResponsePipelineRedirectorAction::continueWalk());
}

}  // namespace orbelan
