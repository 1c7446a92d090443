/*
 * Fetches the indexing data of a video, decodes it and reports the outcome to a delegate.
 * getVideoIndexingData() reads the write key and passes it to fetchIndexingData(), which sends the
 * request and runs the answer through handleIndexingResponse() before completing. The delegate
 * lives in a shared State that the completion captures instead of the object itself, so an answer
 * can arrive after the object is gone.
 */
#include "orbelan/Networking/VideoIndexingAPI.h"

#include <utility>

#include "orbelan/Core/CallbackQueue.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/VideoIndexingRequest.h"
#include "orbelan/Utils/Atomic.h"
#include "orbelan/Utils/Helpers.h"
#include "orbelan/Utils/InfoPlistConfig.h"
#include "platform/json/Coding.h"
#include "platform/system/Fatal.h"

namespace orbelan {

// What a pending fetch keeps alive: the delegate setting, shared with the object that started it.
class VideoIndexingAPI::State {
public:
    // Atomic because setDelegate() may run on one thread while an answer is being delivered on
    // another.
    Atomic<std::shared_ptr<VideoIndexingDelegate>> delegate;

    // Hands the outcome to the delegate set now; without one it is dropped.
    void notifyDelegate(Result<std::shared_ptr<VideoIndexingData>> result) const {
        // Read once into a local, so the receiver that was checked is the one called and stays
        // alive through the call, even if setDelegate() replaces it meanwhile.
        const auto receiver = delegate.get();
        if (!receiver) return;
        if (result.isSuccess()) {
            receiver->videoIndexingDataSuccess(std::move(result).value());
        } else {
            receiver->videoIndexingDataFailure(result.error().description());
        }
    }
};

VideoIndexingAPI::VideoIndexingAPI() : state_(std::make_shared<State>()) {}

VideoIndexingAPI::~VideoIndexingAPI() = default;

std::shared_ptr<VideoIndexingDelegate> VideoIndexingAPI::delegate() const { return state_->delegate.get(); }

void VideoIndexingAPI::setDelegate(std::shared_ptr<VideoIndexingDelegate> delegate) {
    state_->delegate.set(std::move(delegate));
}

void VideoIndexingAPI::getVideoIndexingData(std::string contentId) {
    auto keys = InfoPlistConfig::load();
    // keys.value() below relies on this stop, since a failed load holds no keys.
    if (keys.isFailure()) platform::fatalError(InfoPlistConfig::kInvalidBeforeMessage);
    fetchIndexingData(std::move(contentId), keys.value().writeKey, CallbackQueue::currentMainOrAsync(),
                      [state = state_](Result<std::shared_ptr<VideoIndexingData>> result) {
                          state->notifyDelegate(std::move(result));
                      });
}

void VideoIndexingAPI::fetchIndexingData(std::string contentId, std::string containerUUId, CallbackQueue queue,
                                         CompletionHandler<std::shared_ptr<VideoIndexingData>> completion) {
    VideoIndexingRequest request(std::move(contentId), std::move(containerUUId));
    Session::sharedInstance()->send(request, std::move(queue),
                                    [completion = std::move(completion)](Result<std::string> result) {
                                        // Runs before the completion is checked, so a failure is
                                        // printed even when the completion is empty.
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
        // Wrapped so that a decoding failure reaches the caller as the same error type as a failed
        // request.
        return Handled::failure(OrbelanSDKError::untypedError(AnyError(decoded.error())));
    }
    // The answer is an envelope; its data member alone is moved out and handed on.
    return Handled::success(std::make_shared<VideoIndexingData>(std::move(decoded->data)));
}

}  // namespace orbelan
