/*
 * Shows a stored bid in a screen-sized banner view and handles its clicks and closing. When the
 * view loads, it builds the page from the store and hands it straight to the banner's web view, so
 * no new auction runs here. A close message from the banner then runs the close handler and
 * dismisses the controller, in the order the subclass chose at construction.
 */
#include "orbelan/Ads/FullScreen/FullScreenAdViewController.h"

#include "orbelan/Ads/FullScreen/FullScreenAdStore.h"
#include "platform/device/Screen.h"
#include "platform/ui/Application.h"
#include "platform/web/WebView.h"

namespace orbelan {

// Keeps a reference to the store, not a copy, so the store must outlive the controller.
FullScreenAdViewController::FullScreenAdViewController(const FullScreenAdStore& store, bool dismissBeforeTelling)
    : store_(store), dismissBeforeTelling_(dismissBeforeTelling) {}

void FullScreenAdViewController::setOnCloseAdCompleted(std::function<void()> action) {
    platform::assertOnMainQueue("FullScreenAdViewController::setOnCloseAdCompleted");
    onCloseAdCompleted_ = std::move(action);
}

std::shared_ptr<AdView> FullScreenAdViewController::adView() const {
    platform::assertOnMainQueue("FullScreenAdViewController::adView");
    return adView_;
}

void FullScreenAdViewController::viewDidLoad() {
    platform::assertOnMainQueue("FullScreenAdViewController::viewDidLoad");
    ViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(platform::Color::clearColor());

    adView_ = AdView::make();
    adView_->setAdSize(store_.size());
    // Fixed to banner whatever type was loaded, since makeAdMarkup() returns none for other types
    // and the page would then be empty.
    adView_->setAdType(AdType::banner);
    // shared_from_this() needs the controller to be owned by a shared_ptr already. The cast
    // pointer shares that ownership, which closes a cycle until viewDidDisappear() clears the
    // delegate.
    adView_->setDelegate(std::dynamic_pointer_cast<AdViewDelegate>(shared_from_this()));
    adView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The banner must be in the root's hierarchy before the constraints below, which tie the two
    // together, are activated.
    root->addSubview(adView_);
    styleAdView(*adView_);

    // The screen as it is now: rotation later does not resize the ad.
    const auto screen = platform::Screen::bounds();
    platform::LayoutConstraint::activate({
        adView_->heightAnchor().constraint(screen.height),
        adView_->widthAnchor().constraint(screen.width),
        adView_->topAnchor().constraint(root->topAnchor()),
        adView_->leadingAnchor().constraint(root->leadingAnchor()),
    });

    // Presented before any load succeeded, the page is the empty banner frame.
    const auto bid = store_.bid();
    const std::string markup = bid ? bid->adMarkup.value_or("") : "";
    const std::string requestId = bid ? bid->requestId.value_or("") : "";
    const float price = bid ? bid->price : 0;
    adView_->webView()->loadHTMLString(adView_->makeAdMarkup(markup, requestId, price).value_or(""));
}

void FullScreenAdViewController::viewDidDisappear(bool animated) {
    platform::assertOnMainQueue("FullScreenAdViewController::viewDidDisappear");
    ViewController::viewDidDisappear(animated);
    // The banner view holds its delegate strongly and this controller holds the banner view: drop the link
    // once dismissed.
    if (adView_) adView_->setDelegate(nullptr);
}

void FullScreenAdViewController::adViewDidClickAd(AdView&, const platform::URL& url) {
    if (auto application = platform::Application::shared()) application->open(url);
}

void FullScreenAdViewController::adViewDidSuccessCLoseAd(AdView&, const std::string&) {
    platform::assertOnMainQueue("FullScreenAdViewController::adViewDidSuccessCLoseAd");
    // Dismissal or the handler may drop the last outside reference, so this one keeps the
    // controller alive until both steps are done.
    auto keep = shared_from_this();
    if (dismissBeforeTelling_) {
        dismiss(false);
        runOnCloseAdCompleted();
    } else {
        runOnCloseAdCompleted();
        dismiss(false);
    }
}

void FullScreenAdViewController::runOnCloseAdCompleted() {
    platform::assertOnMainQueue("FullScreenAdViewController::runOnCloseAdCompleted");
    // Runs a copy, so a handler that replaces or clears the stored one does not destroy itself
    // while running.
    auto action = onCloseAdCompleted_;
    if (action) action();
}

}  // namespace orbelan
