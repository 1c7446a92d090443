#pragma once

#include "orbelan/Ads/FullScreen/FullScreenAdViewController.h"

namespace orbelan {

/// The interstitial's view controller: tells the ad's delegate, then dismisses itself, when the page
/// closes the ad.
class InterstitialAdView : public FullScreenAdViewController {
public:
    InterstitialAdView();

    /// The interstitial's stored bid and size.
    static FullScreenAdStore& store();

    void adViewDidFailLoad(AdView& adView, const std::string& error) override {}
    void adViewDidLoad(AdView& adView) override {}
    /// Dismisses without animation; nothing of the kit is wired to it.
    void adCloseTapped();
};

}  // namespace orbelan
