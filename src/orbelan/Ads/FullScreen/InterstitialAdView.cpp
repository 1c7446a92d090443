/*
 * Sets up the interstitial's controller to run the close handler before dismissing, with one
 * process-wide store that is never deleted.
 */
#include "orbelan/Ads/FullScreen/InterstitialAdView.h"

#include "orbelan/Ads/FullScreen/FullScreenAdStore.h"

namespace orbelan {

InterstitialAdView::InterstitialAdView() : FullScreenAdViewController(store(), false) {}

FullScreenAdStore& InterstitialAdView::store() {
    static FullScreenAdStore* stored = new FullScreenAdStore();
    return *stored;
}

void InterstitialAdView::adCloseTapped() { dismiss(false); }

}  // namespace orbelan
