/*
 * Supplies the default click handling: the link goes to the shared application, and without one
 * the click does nothing.
 */
#include "orbelan/Ads/Banner/AdViewDelegate.h"

#include "platform/ui/Application.h"

namespace orbelan {

AdViewDelegate::~AdViewDelegate() = default;

void AdViewDelegate::adViewDidClickAd(AdView& adView, const platform::URL& url) {
    if (auto application = platform::Application::shared()) application->open(url);
}

}  // namespace orbelan
