#pragma once

#include <functional>
#include <memory>
#include <string>

#include "orbelan/Ads/Banner/AdView.h"
#include "orbelan/Ads/Banner/AdViewDelegate.h"
#include "platform/Export.h"
#include "platform/ui/ViewController.h"

namespace orbelan {

class FullScreenAdStore;

/// What the full-screen formats' view controllers share: a screen-sized banner view showing the format's
/// stored bid as its page, links opened by the application, and closing when the page posts "close_ad".
/// The banner view's delegate is this controller until it is dismissed; then the link is dropped, so the
/// controller, its view and the ad object it keeps are released. Main queue only.
class FullScreenAdViewController : public platform::ViewController, public AdViewDelegate {
public:
    /// Run when the page asks to close; set by the ad object's present().
    void setOnCloseAdCompleted(std::function<void()> action);
    /// The banner view that shows the page, once the view is loaded.
    std::shared_ptr<AdView> adView() const;

    void adViewDidClickAd(AdView& adView, const platform::URL& url) override;
    void adViewDidSuccessCLoseAd(AdView& adView, const std::string& text) override;

protected:
    /// Which format's stored bid the controller shows, and whether it closes before telling (full-screen
    /// view ad) or after (interstitial).
    FullScreenAdViewController(const FullScreenAdStore& store, bool dismissBeforeTelling);

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    /// A last touch to the banner view before the page is loaded (a background colour).
    virtual void styleAdView(AdView& adView) {}

private:
    void runOnCloseAdCompleted();

    const FullScreenAdStore& store_;
    const bool dismissBeforeTelling_;
    std::function<void()> onCloseAdCompleted_ GUARDED_BY(platform::mainQueueRole);
    std::shared_ptr<AdView> adView_ GUARDED_BY(platform::mainQueueRole);
};

}  // namespace orbelan
