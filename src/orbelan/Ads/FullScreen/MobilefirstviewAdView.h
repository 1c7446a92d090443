#pragma once

#include "orbelan/Ads/FullScreen/FullScreenAdViewController.h"

namespace orbelan {

/// The full-screen view ad's view controller: a green banner view; dismisses itself, then tells the ad's
/// delegate, when the page closes the ad.
class MobilefirstviewAdView : public FullScreenAdViewController {
public:
    MobilefirstviewAdView();

    /// The full-screen view ad's stored bid and size.
    static FullScreenAdStore& store();

    /// Prints "Ad did fail to load with error: " and the error.
    void adViewDidFailLoad(AdView& adView, const std::string& error) override;
    /// Prints "Ad Loaded".
    void adViewDidLoad(AdView& adView) override;
    bool shouldAutorotate() const override { return true; }

protected:
    void styleAdView(AdView& adView) override;
};

}  // namespace orbelan
