/*
 * Shows an ad in a web view and reports what happens to a delegate. loadAd requests a bid for the
 * unit, and handleAdResult turns its markup into a page or, when the markup names a passback
 * address, fetches the real markup first. Page events and script messages come back through
 * WebEvents, which reaches the view only while it lives. Views must be created through make,
 * because setupViews builds the subviews and needs shared ownership. There is no lock: methods
 * that touch the fields assert the main queue first.
 */
#include "orbelan/Ads/Banner/AdView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "orbelan/Ads/WinningBid.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdController.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Utils/Helpers.h"
#include "platform/device/Screen.h"
#include "platform/json/JsonReader.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ResourceRegistry.h"
#include "platform/web/WebView.h"

namespace orbelan {
namespace {

// makeAdMarkup joins head, body, filled markup and end in this order, so the markup lands inside a
// body without margin or padding.
constexpr std::string_view kPageHead =
    "<!DOCTYPE html><html><meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0,"
    "maximum-scale=1.0, user-scalable=no,viewport-fit=cover,shrink-to-fit=YES\"/>";
constexpr std::string_view kPageBody = "<body style=\"margin: 0; padding:0; background:no;\">";
constexpr std::string_view kPageEnd = "</body></html>";
// Texts that makeAdMarkup replaces in the markup with the bid's price and request id. They match
// only character for character, including case and braces.
constexpr std::string_view kPriceMacro = "{{AUCTION_PRICE}}";
constexpr std::string_view kRequestIdMacro = "{{REQUEST_ID}}";

// The inventory the view's unit id names in the fetched container, if any.
std::optional<Inventory> inventoryFor(std::int64_t unitID) {
    auto container = AdNetwork::sharedInstance()->container();
    if (!container) return std::nullopt;
    const Inventory* inventory = container->inventory(unitID);
    if (!inventory) return std::nullopt;
    // Returned as a copy, so the caller does not depend on the container handle, which goes away
    // with this function.
    return *inventory;
}

std::string reasonOf(const OrbelanSDKError& error) { return error.errorDescription().value_or("Unknown"); }

}  // namespace

// Receives the web view's navigation, new-window and script messages for the view; the web view holds it
// weakly and the view owns it, so the view and its web view make no cycle.
class AdView::WebEvents : public platform::WebNavigationDelegate,
                          public platform::WebUIDelegate,
                          public platform::ScriptMessageHandler {
public:
    explicit WebEvents(std::weak_ptr<AdView> view) : view_(std::move(view)) {}

    void webViewDidStartProvisionalNavigation(platform::WebView&) override {
        // Locking gives a strong reference for the length of the call, so the view cannot be
        // destroyed while it handles the event; once it is gone, the event is dropped.
        if (auto view = view_.lock()) view->didStartNavigation();
    }
    void webViewDidFinishNavigation(platform::WebView&) override {
        if (auto view = view_.lock()) view->didFinishNavigation();
    }
    std::shared_ptr<platform::WebView> webViewCreateWebView(platform::WebView&, const platform::WebViewConfiguration&,
                                                            const platform::NavigationAction& action,
                                                            const platform::WindowFeatures&) override {
        if (auto view = view_.lock()) {
            // An action without a target frame counts as not aimed at the main frame, and so is
            // reported as a click.
            view->didRequestNewWindow(action.url, action.targetFrame && action.targetFrame->isMainFrame);
        }
        // No web view is supplied for the new window: the address goes to the delegate, which
        // decides what to do with it.
        return nullptr;
    }
    void didReceiveScriptMessage(platform::UserContentController&, const platform::ScriptMessage& message) override {
        // Must match the name setupViews registers the handler under. Bodies that are not text are
        // dropped, so a page has to send its JSON as a string.
        if (message.name != "bridge") return;
        auto body = message.body.ifString();
        if (!body) return;
        if (auto view = view_.lock()) view->handleBridgeMessage(std::string(*body));
    }

private:
    std::weak_ptr<AdView> view_;
};

AdView::AdView(platform::Rect frame) : View(frame) {}

AdView::~AdView() = default;

std::shared_ptr<AdView> AdView::make(platform::Rect frame) {
    std::shared_ptr<AdView> view(new AdView(frame));
    // Cannot move into the constructor: setupViews calls shared_from_this, which throws until a
    // shared_ptr owns the object.
    view->setupViews();
    return view;
}

// The constraint given here is the one that collapse later moves when the page asks for it.
std::shared_ptr<AdView> AdView::make(std::shared_ptr<platform::LayoutConstraint> constrainView) {
    auto view = make();
    view->setConstraintView(std::move(constrainView));
    return view;
}

// Called by make on a fresh view. Methods such as showPage and showFailure use the subviews made
// here without a null check, so they all have to exist before the view is handed out.
void AdView::setupViews() {
    platform::assertOnMainQueue("AdView::setupViews");
    auto self = std::static_pointer_cast<AdView>(shared_from_this());
    webEvents_ = std::make_shared<WebEvents>(self);

    // The configuration is passed in when the web view is constructed, so the script handler and
    // the content mode are set on it beforehand.
    platform::WebViewConfiguration configuration;
    configuration.userContentController->addScriptMessageHandler(webEvents_, "bridge");
    configuration.preferredContentMode = platform::WebContentMode::mobile;
    webView_ = std::make_shared<platform::WebView>(platform::Rect{}, configuration);
    webView_->setNavigationDelegate(webEvents_);
    webView_->setUIDelegate(webEvents_);
    webView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    webView_->setBackgroundColor(platform::Color::clearColor());
    webView_->setOpaque(false);
    webView_->scrollView()->setScrollEnabled(false);
    webView_->scrollView()->setContentInsetAdjustmentBehavior(platform::ContentInsetAdjustment::never);
    addSubview(webView_);

    closeButton_ = std::make_shared<platform::Button>(platform::Button::Type::custom);
    closeButton_->setTintColor(platform::Color::blueColor());
    closeButton_->setImage(platform::ResourceRegistry::shared().image(platform::ResourceBundle::kit, "close", ".png"));
    closeButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    closeButton_->setBackgroundColor(platform::Color::clearColor());
    // Hidden and fully transparent at first; showCloseButton undoes both, the hiding at once and
    // the transparency through an animation.
    closeButton_->setHidden(true);
    closeButton_->setAlpha(0);
    // The view owns the button and the button owns this action, so a strong capture would form a
    // cycle and keep the view alive for good.
    std::weak_ptr<AdView> weakSelf = self;
    closeButton_->addAction(platform::ControlEvent::touchUpInside, [weakSelf](platform::Control&) {
        if (auto view = weakSelf.lock()) view->adCloseTapped();
    });
    // The button sits inside the web view because its position is tied to the web view's top and
    // leading edges in intrinsicContentSize.
    webView_->addSubview(closeButton_);

    indicator_ = std::make_shared<platform::ActivityIndicatorView>();
    indicator_->setTranslatesAutoresizingMaskIntoConstraints(false);
    indicator_->setHidden(true);
    indicator_->setColor(platform::Color::whiteColor());
    addSubview(indicator_);

    labelError_ = std::make_shared<platform::Label>();
    labelError_->setTextAlignment(platform::TextAlignment::center);
    labelError_->setFont(platform::Font::system(12));
    // Two lines fit the text showFailure writes, for example "Failed to load banner ad:" followed
    // by "Reason: Unknown".
    labelError_->setNumberOfLines(2);
    labelError_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(labelError_);

    setBackgroundColor(platform::Color::clearColor());
    // Only the indicator and the label are placed here. The constraints of the web view and the
    // close button wait until intrinsicContentSize is asked with a size set.
    platform::LayoutConstraint::activate({
        indicator_->centerXAnchor().constraint(centerXAnchor()),
        indicator_->centerYAnchor().constraint(centerYAnchor()),
        labelError_->centerXAnchor().constraint(centerXAnchor()),
        labelError_->centerYAnchor().constraint(centerYAnchor()),
    });
}

// A copy, which every message to the delegate is sent through: a delegate may let go of itself inside its
// own callback, and must live until that callback returns.
std::shared_ptr<AdViewDelegate> AdView::delegate() const {
    platform::assertOnMainQueue("AdView::delegate");
    return delegate_;
}

void AdView::setDelegate(std::shared_ptr<AdViewDelegate> delegate) {
    platform::assertOnMainQueue("AdView::setDelegate");
    delegate_ = std::move(delegate);
}

std::optional<AdSize> AdView::adSize() const {
    platform::assertOnMainQueue("AdView::adSize");
    return adSize_;
}

// Stores the size for the next loadAd and the next intrinsicContentSize; it neither reloads the ad
// nor asks for a new layout.
void AdView::setAdSize(std::optional<AdSize> size) {
    platform::assertOnMainQueue("AdView::setAdSize");
    adSize_ = std::move(size);
}

std::optional<AdType> AdView::adType() const {
    platform::assertOnMainQueue("AdView::adType");
    return adType_;
}

void AdView::setAdType(std::optional<AdType> type) {
    platform::assertOnMainQueue("AdView::setAdType");
    adType_ = type;
}

std::int64_t AdView::unitID() const {
    platform::assertOnMainQueue("AdView::unitID");
    return unitID_;
}

void AdView::setUnitID(std::int64_t unitID) {
    platform::assertOnMainQueue("AdView::setUnitID");
    unitID_ = unitID;
}

std::shared_ptr<platform::LayoutConstraint> AdView::constraintView() const {
    platform::assertOnMainQueue("AdView::constraintView");
    return constraintView_;
}

void AdView::setConstraintView(std::shared_ptr<platform::LayoutConstraint> constraint) {
    platform::assertOnMainQueue("AdView::setConstraintView");
    constraintView_ = std::move(constraint);
}

std::optional<std::string> AdView::type() const {
    platform::assertOnMainQueue("AdView::type");
    if (!adType_) return std::nullopt;
    return std::string(toRaw(*adType_));
}

// No text leaves the type as it was, but a text that matches no type clears it: after "Banner"
// with a capital, loadAd reports a missing type.
void AdView::setType(std::optional<std::string> raw) {
    platform::assertOnMainQueue("AdView::setType");
    if (raw) adType_ = adTypeFromRaw(*raw);
}

std::optional<std::string> AdView::size() const {
    platform::assertOnMainQueue("AdView::size");
    if (!adSize_) return std::nullopt;
    return adSize_->name();
}

// A missing or unreadable name keeps the previous size; the unreadable one is also printed.
void AdView::setSize(std::optional<std::string> name) {
    platform::assertOnMainQueue("AdView::setSize");
    if (!name) return;
    auto size = AdSize::fromName(*name);
    if (size.isFailure()) {
        sdkPrint(size.error().description());
        return;
    }
    adSize_ = std::move(size).value();
}

std::shared_ptr<platform::WebView> AdView::webView() const {
    platform::assertOnMainQueue("AdView::webView");
    return webView_;
}

std::shared_ptr<platform::ActivityIndicatorView> AdView::indicator() const {
    platform::assertOnMainQueue("AdView::indicator");
    return indicator_;
}

std::shared_ptr<platform::Label> AdView::labelError() const {
    platform::assertOnMainQueue("AdView::labelError");
    return labelError_;
}

std::shared_ptr<platform::Button> AdView::closeButton() const {
    platform::assertOnMainQueue("AdView::closeButton");
    return closeButton_;
}

// Recorded by handleBridgeMessage from the constraint's constant when a collapse message finds it
// above zero.
std::optional<double> AdView::paddingBottom() const {
    platform::assertOnMainQueue("AdView::paddingBottom");
    return paddingBottom_;
}

// Type, size and unit id must be set beforehand, and a unit id of 0 or below counts as missing.
// These failures reach the delegate before loadAd returns and leave the error label alone.
void AdView::loadAd(const AdRequest& request) {
    platform::assertOnMainQueue("AdView::loadAd");
    if (!adType_) {
        if (auto receiver = delegate()) receiver->adViewDidFailLoad(*this, "Missing Ad Type");
        return;
    }
    if (!adSize_ || unitID_ <= 0) {
        if (auto receiver = delegate()) receiver->adViewDidFailLoad(*this, "Missing Ad Size or Unit ID");
        return;
    }
    AdController::shared();  // stops the process before start-up
    // The callback holds the view strongly, so it stays alive until the answer arrives. The type
    // is copied as well, so that a failure text names the type that was requested even if
    // setAdType is called in the meantime.
    auto self = std::static_pointer_cast<AdView>(shared_from_this());
    const AdType type = *adType_;
    AdNetworkApiClient::shared().loadAd(unitID_, adSize_, type, request, [self, type](Result<Bid> result) {
        self->handleAdResult(std::move(result), type);
    });
}

void AdView::handleAdResult(Result<Bid> result, AdType type) {
    platform::assertOnMainQueue("AdView::handleAdResult");
    if (result.isFailure()) {
        showFailure(reasonOf(result.error()), type);
        return;
    }
    const Bid bid = std::move(result).value();
    if (!bid.adMarkup) {
        // Nothing to show: a platform answered a bid without markup.
        showFailure("No ad markup in the winning bid", type);
        return;
    }
    const std::string& markup = *bid.adMarkup;
    // Markup that names a passback address is nothing to display yet: the text fetched from that
    // address takes its place, and handlePassbackResult shows it.
    if (auto address = passbackAddress(markup)) {
        AdController::shared();
        auto self = std::static_pointer_cast<AdView>(shared_from_this());
        // The bid is captured by value because this function returns before the answer comes, and
        // its price and request id are still needed to fill the fetched markup.
        AdNetworkApiClient::shared().passBack(
            address->absoluteString(), [self, bid, type](Result<std::string> fetched) {
                AdController::forwardPassbackResult(std::move(fetched), [self, bid, type](Result<std::string> text) {
                    self->handlePassbackResult(std::move(text), bid, type);
                });
            });
    } else {
        // A bid without a request id replaces the request id macro with nothing.
        auto page = makeAdMarkup(markup, bid.requestId.value_or(""), bid.price);
        if (!page) {
            if (auto receiver = delegate()) receiver->adViewDidFailLoad(*this, "Invalid Ad Type for creating AdMarkup");
            return;
        }
        showPage(*page);
    }
    // Both branches arrive here, the passback one without waiting for handlePassbackResult. The
    // returns above skip it, so a failed result, a bid without markup or a page that could not be
    // made does not get this far.
    pingViewable(bid);
}

// Second half of the passback path. The fetched text may hold the same macros as direct markup,
// and they are filled from the bid that led to it.
void AdView::handlePassbackResult(Result<std::string> result, const Bid& bid, AdType type) {
    platform::assertOnMainQueue("AdView::handlePassbackResult");
    if (result.isFailure()) {
        showFailure(reasonOf(result.error()), type);
        return;
    }
    auto page = makeAdMarkup(result.value(), bid.requestId.value_or(""), bid.price);
    if (!page) {
        if (auto receiver = delegate()) receiver->adViewDidFailLoad(*this, "Invalid Ad Type for creating AdMarkup");
        return;
    }
    showPage(*page);
}

// The delegate hears of the failure first; the indicator is then stopped and the reason shown in
// the label. The label stays up until showPage hides it.
void AdView::showFailure(const std::string& reason, AdType type) {
    platform::assertOnMainQueue("AdView::showFailure");
    if (auto receiver = delegate()) receiver->adViewDidFailLoad(*this, reason);
    indicator_->stopAnimating();
    indicator_->setHidden(true);
    labelError_->setText("Failed to load " + std::string(toRaw(type)) + " ad:\nReason: " + reason);
    labelError_->setHidden(false);
}

// Common end of the direct and the passback path. The delegate is told as soon as the page has
// been handed to the web view, without waiting for didFinishNavigation.
void AdView::showPage(std::string_view page) {
    platform::assertOnMainQueue("AdView::showPage");
    labelError_->setHidden(true);
    webView_->loadHTMLString(std::string(page));
    if (auto receiver = delegate()) receiver->adViewDidLoad(*this);
    showCloseButton();
}

// Loads markup directly, without the delegate message, label change and close button of showPage.
// The unnamed number is not used, and a type other than banner loads an empty page.
void AdView::loadAdIntoWebView(std::string_view adMarkup, double, std::string_view bidRequestId, float price) {
    platform::assertOnMainQueue("AdView::loadAdIntoWebView");
    webView_->loadHTMLString(makeAdMarkup(adMarkup, bidRequestId, price).value_or(""));
}

std::optional<std::string> AdView::makeAdMarkup(std::string_view markup, std::string_view requestId,
                                                float price) const {
    platform::assertOnMainQueue("AdView::makeAdMarkup");
    std::string priceText;
    detail::appendDescription(priceText, price);
    // One forward pass: what a macro is replaced by is never scanned again, so a request id that holds a
    // macro text is written as it is.
    std::string filled;
    // The 32 spare characters only save a reallocation when the replacements are longer than the
    // macros; the string grows by itself if they are not enough.
    filled.reserve(markup.size() + 32);
    for (std::size_t at = 0; at < markup.size();) {
        // Near the end compare looks at the shorter rest of the text, which cannot equal a whole
        // macro, so no bounds check is needed. In "p={{AUCTION_PRICE}}" the first two characters
        // are copied singly; at index 2 the 17-character macro matches and the index jumps to 19,
        // the end.
        if (markup.compare(at, kPriceMacro.size(), kPriceMacro) == 0) {
            filled += priceText;
            at += kPriceMacro.size();
        } else if (markup.compare(at, kRequestIdMacro.size(), kRequestIdMacro) == 0) {
            filled += requestId;
            at += kRequestIdMacro.size();
        } else {
            filled += markup[at++];
        }
    }
    // Only banners have a page. The test reads the view's current type, not the one captured by
    // loadAd, so changing the type while a request is under way affects the result; callers must
    // handle an empty return.
    if (adType_ != AdType::banner) return std::nullopt;
    std::string page;
    page.reserve(kPageHead.size() + kPageBody.size() + filled.size() + kPageEnd.size());
    page += kPageHead;
    page += kPageBody;
    page += filled;
    page += kPageEnd;
    return page;
}

// More than a getter: the first call with a size set also pins the web view to the edges of this
// view and places the close button.
platform::Size AdView::intrinsicContentSize() {
    platform::assertOnMainQueue("AdView::intrinsicContentSize");
    // Until a size is set, the view takes the space of a standard banner and adds no constraints.
    if (!adSize_) return {320, 50};
    const double screenWidth = platform::Screen::bounds().width;
    const auto frame = adSize_->frame();
    platform::Size size{frame.width, frame.height};
    // A frame wider than the screen is shrunk to its width with the proportions kept: 468 by 60 on
    // a screen 390 wide has the ratio 7.8 and becomes 390 by 50. Narrower frames are not enlarged.
    if (frame.width > screenWidth) size = {screenWidth, std::round(screenWidth / (frame.width / frame.height))};
    if (!contentConstrained_ && webView_) {
        // Made once and kept: asking for the size again must not pile up constraints.
        contentConstrained_ = true;
        platform::LayoutConstraint::activate({
            webView_->trailingAnchor().constraint(trailingAnchor()),
            webView_->bottomAnchor().constraint(bottomAnchor(), 0),
            webView_->leadingAnchor().constraint(leadingAnchor()),
            webView_->topAnchor().constraint(topAnchor(), 0),
            closeButton_->widthAnchor().constraint(50),
            closeButton_->heightAnchor().constraint(50),
            closeButton_->topAnchor().constraint(webView_->topAnchor(), -5),
            closeButton_->leadingAnchor().constraint(webView_->leadingAnchor(), -5),
        });
    }
    return size;
}

void AdView::prepareForInterfaceBuilder() { invalidateIntrinsicContentSize(); }

// Fits the ad to a given width, but only for a unit whose fetched inventory is marked responsive;
// otherwise the size stays. The unit id must therefore be set, and the container fetched, before
// the call.
void AdView::adaptiveSize(double width) {
    platform::assertOnMainQueue("AdView::adaptiveSize");
    auto inventory = inventoryFor(unitID_);
    if (!inventory || inventory->metadata.responsive != true) return;
    // A zero width has no aspect ratio: the size stays rather than becoming NaN.
    if (inventory->metadata.width <= 0) return;
    // The height follows the inventory's proportions: 320 by 50 at a width of 400 gives 62.5,
    // which rounds to 63. The casts keep the division from dropping its fraction.
    const double height = std::round(static_cast<double>(inventory->metadata.height) /
                                     static_cast<double>(inventory->metadata.width) * width);
    // A width that is not finite fails here and leaves the old size in place.
    auto size = AdSize::forCustom(width, height);
    if (size.isFailure()) return;
    adSize_ = std::move(size).value();
    invalidateIntrinsicContentSize();
}

// Runs after each page is shown and does nothing unless the unit's inventory asks for a close
// button.
void AdView::showCloseButton() {
    platform::assertOnMainQueue("AdView::showCloseButton");
    auto inventory = inventoryFor(unitID_);
    if (!inventory || inventory->metadata.adClose != true) return;
    closeButton_->setHidden(false);
    auto button = closeButton_;
    // The inventory's delay is passed as the animation's time, with a missing one counted as 0.
    // The block holds the button alone, so a running animation does not keep the whole view alive.
    View::animate(static_cast<double>(inventory->metadata.adCloseDelay.value_or(0)), [button] { button->setAlpha(1); });
}

// A tap only tells the delegate and leaves the view where it is, whereas closeFromPage also
// removes it from its superview.
void AdView::adCloseTapped() {
    platform::assertOnMainQueue("AdView::adCloseTapped");
    if (auto receiver = delegate()) receiver->adViewDidSuccessCLoseAd(*this, "success");
}

void AdView::didStartNavigation() {
    platform::assertOnMainQueue("AdView::didStartNavigation");
    if (!indicator_->isAnimating()) indicator_->startAnimating();
}

void AdView::didFinishNavigation() {
    platform::assertOnMainQueue("AdView::didFinishNavigation");
    indicator_->stopAnimating();
    indicator_->setHidden(true);
    webView_->setHidden(false);
}

// Reports a click for a new-window request, unless it targets the main frame or carries no
// address; both of those are ignored.
void AdView::didRequestNewWindow(const std::optional<platform::URL>& url, bool targetsMainFrame) {
    platform::assertOnMainQueue("AdView::didRequestNewWindow");
    if (targetsMainFrame) return;
    if (!url) return;
    if (auto receiver = delegate()) receiver->adViewDidClickAd(*this, *url);
}

// Carries out a JSON message from the page. "close_ad" removes the view and "collapse" moves the
// constraint by the height in "data"; an object with another action, or none, moves the constraint
// to 0. Text that does not parse is printed, and JSON that is not an object is ignored.
void AdView::handleBridgeMessage(const std::string& body) {
    platform::assertOnMainQueue("AdView::handleBridgeMessage");
    platform::JsonReadOptions options;
    options.allowFragments = true;
    auto parsed = platform::readJson(body, options);
    if (!parsed) {
        sdkPrint("Error:", parsed.error().message);
        return;
    }
    const auto* message = parsed.value().ifObject();
    if (!message) return;
    // Views text inside parsed, so parsed has to outlive it. When the action is missing or not a
    // text this stays empty, which equals neither word below and so ends in collapse(0).
    std::optional<std::string_view> action;
    if (const auto* value = parsed.value().find("action")) action = value->ifString();

    if (action == "close_ad") {
        closeFromPage();
        return;
    }
    if (action != "collapse") {
        collapse(0);
        return;
    }
    // "data" counts only as an object of texts; a missing or unreadable height is 0, and so is one that is
    // not finite (a height of "1e999" must not move the ad to minus infinity). The part to keep visible lies
    // between nothing and the whole screen, so that no finite height, nor a second collapse that subtracts
    // the first's target, takes the constraint off to infinity.
    const double screenHeight = platform::Screen::bounds().height;
    double height = 0;
    if (const auto* data = parsed.value().find("data"); data && data->ifObject()) {
        // One member that is not a text discards the height: {"height":"50","x":1} counts as 0,
        // and so does a height sent as a bare number.
        bool allTexts = true;
        for (const auto& member : *data->ifObject()) allTexts = allTexts && member.second.ifString().has_value();
        const auto* value = data->find("height");
        if (allTexts && value) {
            // Dereferencing is sound here because allTexts has shown that every member, "height"
            // included, is a text.
            auto number = toDouble(*value->ifString());
            if (number && std::isfinite(*number)) height = *number;
        }
    }
    height = std::min(std::max(height, 0.0), screenHeight);
    // The constant has to be read before collapse overwrites it. A constant of 0 or below keeps
    // the padding recorded earlier.
    if (constraintView_ && constraintView_->constant() > 0) paddingBottom_ = constraintView_->constant();
    // With a screen 800 high, a height of "100" and a constant of 20, the target is 800 - 100 - 20
    // = 680.
    collapse(screenHeight - height - paddingBottom_.value_or(0));
}

// Hides the web view, moves the constraint in a 0.3 animation, then fades the web view back in
// over 0.1, so the page is not seen while it moves. The target is the constraint's new constant,
// not a height.
void AdView::collapse(double target) {
    platform::assertOnMainQueue("AdView::collapse");
    auto self = std::static_pointer_cast<AdView>(shared_from_this());
    auto webView = webView_;
    webView->setAlpha(0);
    View::animate(
        0.3,
        [self, target] {
            // Without a constraint nothing moves and only the fade remains. The layout call
            // belongs inside the block, so that the new constant takes effect as part of the
            // animation.
            if (auto constraint = self->constraintView()) constraint->setConstant(target);
            self->layoutIfNeeded();
            self->setNeedsLayout();
        },
        [webView](bool) { View::animate(0.1, [webView] { webView->setAlpha(1); }); });
}

void AdView::closeFromPage() {
    platform::assertOnMainQueue("AdView::closeFromPage");
    // The superview may hold the last other reference, so this one keeps the view alive until the
    // delegate has been called with it.
    auto keep = shared_from_this();
    removeFromSuperview();
    if (auto receiver = delegate()) receiver->adViewDidSuccessCLoseAd(*this, "success");
}

}  // namespace orbelan
