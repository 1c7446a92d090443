/*
 * Sets up the view ad's controller to dismiss before running the close handler, and prints the
 * banner's load messages to the console.
 */
#include "orbelan/Ads/FullScreen/MobilefirstviewAdView.h"

#include "orbelan/Ads/FullScreen/FullScreenAdStore.h"
#include "platform/system/Console.h"

namespace orbelan {

MobilefirstviewAdView::MobilefirstviewAdView() : FullScreenAdViewController(store(), true) {}

// Never deleted, so controllers' references and pending load callbacks stay valid for the life of
// the process.
FullScreenAdStore& MobilefirstviewAdView::store() {
    static FullScreenAdStore* stored = new FullScreenAdStore();
    return *stored;
}

void MobilefirstviewAdView::adViewDidFailLoad(AdView&, const std::string& error) {
    platform::Console::writeLine("Ad did fail to load with error: " + error);
}

void MobilefirstviewAdView::adViewDidLoad(AdView&) { platform::Console::writeLine("Ad Loaded"); }

void MobilefirstviewAdView::styleAdView(AdView& adView) { adView.setBackgroundColor(platform::Color::greenColor()); }

}  // namespace orbelan
