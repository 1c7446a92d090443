/*
 * Runs a video auction through the shared network client and reduces its answer to either markup
 * or one general error. loadAd() starts the request and handleAdResult() receives the outcome,
 * whichever thread it comes on. The delegate and completion are the only state that changes after
 * construction, and one mutex guards both.
 */
#include "orbelan/Ads/Video/VideoAdLoader.h"

#include <utility>

#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdController.h"
#include "orbelan/Networking/AdNetworkApiClient.h"

namespace orbelan {

VideoAdLoader::VideoAdLoader(std::int64_t adUnitID, std::optional<AdSize> adSize)
    : adUnitID_(adUnitID), adSize_(std::move(adSize)) {}

std::shared_ptr<VideoAdLoader> VideoAdLoader::make(std::int64_t adUnitID, std::optional<AdSize> adSize) {
    return std::shared_ptr<VideoAdLoader>(new VideoAdLoader(adUnitID, std::move(adSize)));
}

std::shared_ptr<VideoAdLoaderDelegate> VideoAdLoader::delegate() const {
    platform::MutexLock lock(mutex_);
    return delegate_;
}

void VideoAdLoader::setDelegate(std::shared_ptr<VideoAdLoaderDelegate> delegate) {
    platform::MutexLock lock(mutex_);
    delegate_ = std::move(delegate);
}

VideoAdLoader::Completion VideoAdLoader::completion() const {
    platform::MutexLock lock(mutex_);
    return completion_;
}

void VideoAdLoader::setCompletion(Completion completion) {
    platform::MutexLock lock(mutex_);
    completion_ = std::move(completion);
}

void VideoAdLoader::loadAd(const AdRequest& request) {
    AdController::shared();  // stops the process before start-up
    auto& client = AdNetworkApiClient::shared();
    BidRequest bidRequest = client.makeBidRequest(request.context());
    // The callback holds a strong pointer, so the loader lives until the answer is delivered even
    // if the host drops it right after loadAd().
    auto self = shared_from_this();
    client.requestAd(adUnitID_, bidRequest, AdType::video, adSize_,
                     [self](Result<Bid> result) { self->handleAdResult(std::move(result)); });
}

void VideoAdLoader::handleAdResult(Result<Bid> result) {
    // Read at delivery: a completion or delegate set after loadAd still hears the auction's own answer.
    const Completion completion = this->completion();
    const auto delegate = this->delegate();
    std::optional<std::string> reason;
    // The failure test must come first, because value() is read only for a success. Either kind of
    // failure leaves a reason, and its presence selects the error path below.
    if (result.isFailure()) {
        reason = result.error().errorDescription().value_or("Unknown");
    } else if (!result.value().adMarkup) {
        // A platform may bid without markup: there is nothing to play.
        reason = "No ad markup in the winning bid";
    }
    if (reason) {
        const auto error = OrbelanSDKError::generalError(
            OrbelanSDKError::GeneralErrorReason::coreError("Fail to requestAd. Error: " + *reason));
        if (completion) completion(Result<std::string>::failure(error));
        if (delegate) delegate->videoAdLoaderDidFailLoad(adUnitID_, error);
        return;
    }
    // Copied once, so completion and delegate receive the same text.
    const std::string markup = *result.value().adMarkup;
    if (completion) completion(Result<std::string>::success(markup));
    if (delegate) delegate->videoAdLoaderDidLoad(adUnitID_, markup);
}

}  // namespace orbelan
