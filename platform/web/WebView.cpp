/*
 * Stores the page it is given and simulates its navigation with two tasks on the main queue, one
 * for the start and one for the finish. The counter loads_ numbers the loads, and each task
 * carries its number so that tasks of a superseded load do nothing. Script messages go on to the
 * configuration's content controller and new-window requests to the UI delegate, both
 * synchronously.
 */
#include "platform/web/WebView.h"

#include "platform/dispatch/DispatchQueue.h"

namespace orbelan::platform {

WebView::WebView(Rect frame, WebViewConfiguration configuration)
    : View(frame), configuration_(std::move(configuration)), scrollView_(std::make_shared<ScrollView>(frame)) {}

void WebView::setNavigationDelegate(const std::shared_ptr<WebNavigationDelegate>& delegate) {
    assertOnMainQueue("WebView::setNavigationDelegate");
    navigationDelegate_ = delegate;
}

std::shared_ptr<WebNavigationDelegate> WebView::navigationDelegate() const {
    assertOnMainQueue("WebView::navigationDelegate");
    return navigationDelegate_.lock();
}

void WebView::setUIDelegate(const std::shared_ptr<WebUIDelegate>& delegate) {
    assertOnMainQueue("WebView::setUIDelegate");
    uiDelegate_ = delegate;
}

std::shared_ptr<WebUIDelegate> WebView::uiDelegate() const {
    assertOnMainQueue("WebView::uiDelegate");
    return uiDelegate_.lock();
}

void WebView::loadHTMLString(std::string html, std::optional<URL> baseURL) {
    assertOnMainQueue("WebView::loadHTMLString");
    html_ = std::move(html);
    baseURL_ = std::move(baseURL);
    // Two loads in a row before the queue runs get numbers 1 and 2. When the tasks run, loads_ is
    // 2, so both reports of load 1 are dropped and the delegate hears one start and one finish.
    const int generation = ++loads_;
    // The tasks hold the view weakly, so a pending load does not prolong its life; once the view
    // is gone they do nothing.
    std::weak_ptr<View> weakSelf = weak_from_this();
    DispatchQueue::main()->async([weakSelf, generation] {
        if (auto self = std::static_pointer_cast<WebView>(weakSelf.lock())) self->reportStart(generation);
    });
    DispatchQueue::main()->async([weakSelf, generation] {
        if (auto self = std::static_pointer_cast<WebView>(weakSelf.lock())) self->reportFinish(generation);
    });
}

void WebView::reportStart(int generation) {
    assertOnMainQueue("WebView::reportStart");
    if (generation != loads_) return;
    // isLoading() turns true only here, so it can still be false just after loadHTMLString()
    // returns.
    loading_ = true;
    if (auto delegate = navigationDelegate_.lock()) delegate->webViewDidStartProvisionalNavigation(*this);
}

void WebView::reportFinish(int generation) {
    assertOnMainQueue("WebView::reportFinish");
    if (generation != loads_ || !loading_) return;
    // Cleared before the delegate is told, so isLoading() is already false inside the callback.
    loading_ = false;
    if (auto delegate = navigationDelegate_.lock()) delegate->webViewDidFinishNavigation(*this);
}

std::optional<std::string> WebView::html() const {
    assertOnMainQueue("WebView::html");
    return html_;
}

std::optional<URL> WebView::baseURL() const {
    assertOnMainQueue("WebView::baseURL");
    return baseURL_;
}

int WebView::loadCount() const {
    assertOnMainQueue("WebView::loadCount");
    return loads_;
}

bool WebView::isLoading() const {
    assertOnMainQueue("WebView::isLoading");
    return loading_;
}

bool WebView::postScriptMessage(const ScriptMessage& message) {
    assertOnMainQueue("WebView::postScriptMessage");
    // The handler may release this view (a closing ad); keep it for the call.
    auto keep = weak_from_this().lock();
    // Without a content controller the message counts as not taken.
    return configuration_.userContentController && configuration_.userContentController->deliver(message);
}

std::shared_ptr<WebView> WebView::requestNewWindow(const NavigationAction& action, const WindowFeatures& features) {
    assertOnMainQueue("WebView::requestNewWindow");
    // The delegate gets a reference to this view, so the view is held until the call returns.
    auto keep = weak_from_this().lock();
    auto delegate = uiDelegate_.lock();
    if (!delegate) return nullptr;
    return delegate->webViewCreateWebView(*this, configuration_, action, features);
}

}  // namespace orbelan::platform
