#include "orbelan/Networking/VideoIndexingAPI.h"

#include <utility>

#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/VideoIndexingRequest.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/json/Coding.h"

namespace orbelan {

void VideoIndexingAPI::fetchIndexingData(std::string contentId, std::string containerUUId, CallbackQueue queue,
                                         CompletionHandler<std::shared_ptr<VideoIndexingData>> completion) {
    VideoIndexingRequest request(std::move(contentId), std::move(containerUUId));
    Session::sharedInstance()->send(request, std::move(queue),
                                    [completion = std::move(completion)](Result<std::string> result) {
                                        auto handled = handleIndexingResponse(std::move(result));
                                        if (completion) completion(std::move(handled));
                                    });
}

Result<std::shared_ptr<VideoIndexingData>> VideoIndexingAPI::handleIndexingResponse(Result<std::string> result) {
    using Handled = Result<std::shared_ptr<VideoIndexingData>>;
    if (result.isFailure()) {
        sdkPrint("Error::", result.error().description());
        return Handled::failure(result.error());
    }
    auto decoded = platform::json::decodeText<VideoData>(result.value());
    if (!decoded) {
        sdkPrint("error parser time codes : ", decoded.error().description());
        return Handled::failure(OrbelanSDKError::untypedError(AnyError(decoded.error())));
    }
    return Handled::success(std::make_shared<VideoIndexingData>(std::move(decoded->data)));
}

}  // namespace orbelan
