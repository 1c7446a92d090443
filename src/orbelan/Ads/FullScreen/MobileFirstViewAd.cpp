/*
 * Loads the full-screen view ad into its format's shared store and presents it from there. The ad
 * object carries only a delegate, not a bid: after loads A and B both succeed, presenting either
 * object shows B.
 */
#include "orbelan/Ads/FullScreen/MobileFirstViewAd.h"

#include "orbelan/Ads/FullScreen/FullScreenAdStore.h"
#include "orbelan/Ads/FullScreen/MobilefirstviewAdView.h"
#include "platform/dispatch/DispatchQueue.h"

namespace orbelan {

std::shared_ptr<MobileFirstViewAd> MobileFirstViewAd::make() {
    return std::shared_ptr<MobileFirstViewAd>(new MobileFirstViewAd());
}

std::shared_ptr<MobileFirstViewAdDelegate> MobileFirstViewAd::delegate() const {
    platform::MutexLock lock(mutex_);
    return delegate_;
}

void MobileFirstViewAd::setDelegate(std::shared_ptr<MobileFirstViewAdDelegate> delegate) {
    platform::MutexLock lock(mutex_);
    delegate_ = std::move(delegate);
}

void MobileFirstViewAd::loadAd(std::optional<AdSize>, std::optional<AdType> adType, std::int64_t adUnitID,
                               std::optional<bool>, std::optional<AdRequest> context,
                               CompletionHandler completionHandler) {
    MobilefirstviewAdView::store().load(
        adUnitID, adType, std::move(context),
        [completionHandler = std::move(completionHandler)](bool loaded, std::optional<AnyError> error) {
            if (!completionHandler) return;
            // A failed load yields a null ad together with the error.
            completionHandler(loaded ? make() : nullptr, std::move(error));
        });
}

void MobileFirstViewAd::present(std::shared_ptr<platform::ViewController> rootController) {
    // Needs the ad to be owned by a shared_ptr; the captured reference keeps it alive until the
    // queued block runs.
    auto self = shared_from_this();
    platform::DispatchQueue::main()->async([self, rootController] {
        auto controller = std::make_shared<MobilefirstviewAdView>();
        controller->setModalPresentationStyle(platform::ModalPresentationStyle::fullScreen);
        // Keeps the ad object alive while the controller lives.
        controller->setOnCloseAdCompleted([self] {
            // The delegate is read when the ad closes, so one set after present() is still told.
            if (auto delegate = self->delegate()) delegate->adDidDismissScreentContentWith_ad(*self);
        });
        // With a null root nothing is presented, and the controller is released when the block
        // ends.
        if (rootController) rootController->present(controller, false);
    });
}

}  // namespace orbelan
