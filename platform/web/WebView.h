#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <memory>
#include <optional>
#include <string>

#include "platform/net/URL.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/web/NavigationAction.h"
#include "platform/web/WebViewConfiguration.h"

namespace orbelan::platform {

class WebView;

/// Told how a web view's navigation goes. Every method has an empty default.
class ORBELAN_EXPORT WebNavigationDelegate {
public:
    virtual ~WebNavigationDelegate() = default;
    virtual void webViewDidStartProvisionalNavigation([[maybe_unused]] WebView& webView) {}
    virtual void webViewDidFinishNavigation([[maybe_unused]] WebView& webView) {}
};

/// Asked for what a page's script or links want of the interface (a new window).
class ORBELAN_EXPORT WebUIDelegate {
public:
    virtual ~WebUIDelegate() = default;
    /// A new web view for a navigation that targets no frame of this view, or none to refuse it.
    virtual std::shared_ptr<WebView> webViewCreateWebView([[maybe_unused]] WebView& webView,
                                                          [[maybe_unused]] const WebViewConfiguration& configuration,
                                                          [[maybe_unused]] const NavigationAction& action,
                                                          [[maybe_unused]] const WindowFeatures& windowFeatures) {
        return nullptr;
    }
};

/// A headless web view: it keeps the page (HTML and base URL) it was given and reports the navigation to
/// its delegates, but runs no script and fetches nothing. Tests and hosts act for the page: they post its
/// script messages and its new-window requests. Delegates are held weakly. Main queue only.
/// Its delegates must not throw: a throw ends the process on a kit thread, and leaves the kit's work half done on the
/// main thread.
class ORBELAN_EXPORT WebView : public View {
public:
    explicit WebView(Rect frame = {}, WebViewConfiguration configuration = {});

    const WebViewConfiguration& configuration() const { return configuration_; }
    /// The scroll view that holds the page (not among the subviews).
    const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }
    void setNavigationDelegate(const std::shared_ptr<WebNavigationDelegate>& delegate);
    std::shared_ptr<WebNavigationDelegate> navigationDelegate() const;
    void setUIDelegate(const std::shared_ptr<WebUIDelegate>& delegate);
    std::shared_ptr<WebUIDelegate> uiDelegate() const;

    /// Shows html; the navigation delegate hears of the start and then the finish from the main queue. A
    /// later load supersedes an earlier one still under way (its finish is not reported).
    void loadHTMLString(std::string html, std::optional<URL> baseURL = std::nullopt);
    /// The last page loaded, or none.
    std::optional<std::string> html() const;
    std::optional<URL> baseURL() const;
    /// How many pages were loaded.
    int loadCount() const;
    /// Whether a load has started and not finished.
    bool isLoading() const;

    /// The page's script posts message: it goes to the handler registered under its name; returns whether
    /// one took it.
    bool postScriptMessage(const ScriptMessage& message);
    /// The page asks to navigate to where no frame of this view is the target (a new window): the UI
    /// delegate decides; returns the web view it made, usually none.
    std::shared_ptr<WebView> requestNewWindow(const NavigationAction& action, const WindowFeatures& features = {});

private:
    void reportStart(int generation);
    void reportFinish(int generation);

    const WebViewConfiguration configuration_;
    const std::shared_ptr<ScrollView> scrollView_;
    std::weak_ptr<WebNavigationDelegate> navigationDelegate_ GUARDED_BY(mainQueueRole);
    std::weak_ptr<WebUIDelegate> uiDelegate_ GUARDED_BY(mainQueueRole);
    std::optional<std::string> html_ GUARDED_BY(mainQueueRole);
    std::optional<URL> baseURL_ GUARDED_BY(mainQueueRole);
    int loads_ GUARDED_BY(mainQueueRole) = 0;
    bool loading_ GUARDED_BY(mainQueueRole) = false;
};

}  // namespace orbelan::platform

#endif  // ORBELAN_CPP20
