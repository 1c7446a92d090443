/*
 * Writes the token into its own by-value copy of the request, and fails before changing anything
 * when the token is absent.
 */
#include "orbelan/Networking/Client/TokenAdapter.h"

namespace orbelan {

Result<platform::URLRequest> TokenAdapter::adapted(platform::URLRequest request) const {
    if (!token_) {
        return Result<platform::URLRequest>::failure(
            OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::lackOfAccessToken()));
    }
    request.setValue("Bearer " + *token_, "Authorization");
    return Result<platform::URLRequest>::success(std::move(request));
}

}  // namespace orbelan
