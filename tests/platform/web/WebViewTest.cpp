/*
 * Checks the web view's dealings with its host: page loads reported to a navigation delegate,
 * script messages routed to handlers by name, and window requests passed to a UI delegate. One
 * recorder plays all three roles and writes the calls to a single log, so their order can be
 * compared. Loading stores the page at once but reports it later from the main queue, so the load
 * test must run the loop before reading the log. Script messages and window requests are answered
 * within the call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/web/WebView.h"

using namespace orbelan::platform;
using namespace std::chrono_literals;

namespace {

class Recorder : public WebNavigationDelegate, public WebUIDelegate, public ScriptMessageHandler {
public:
    std::vector<std::string> log;
    // Handed back for a window request; while it is null, the recorder declines to open one.
    std::shared_ptr<WebView> windowToMake;

    void webViewDidStartProvisionalNavigation(WebView&) override { log.push_back("start"); }
    // The page text goes into the entry so that the log shows which load finished.
    void webViewDidFinishNavigation(WebView& webView) override { log.push_back("finish " + *webView.html()); }
    std::shared_ptr<WebView> webViewCreateWebView(WebView&, const WebViewConfiguration&, const NavigationAction& action,
                                                  const WindowFeatures&) override {
        log.push_back("window " + (action.url ? action.url->absoluteString() : std::string("-")));
        return windowToMake;
    }
    void didReceiveScriptMessage(UserContentController&, const ScriptMessage& message) override {
        // A body that is not a string gives no text, so the log marks it instead of converting it.
        auto text = message.body.ifString();
        log.push_back(message.name + " " + (text ? std::string(*text) : std::string("<not text>")) +
                      (message.frameInfo.isMainFrame ? " main" : " sub"));
    }
};

}  // namespace

TEST(WebView, KeepsThePageAndReportsTheLatestLoadsNavigation) {
    auto recorder = std::make_shared<Recorder>();
    auto webView = std::make_shared<WebView>();
    webView->setNavigationDelegate(recorder);
    webView->loadHTMLString("<p>one</p>");
    // This load replaces the first before the queue has run, so the log later holds one start and
    // one finish, both for the second page, although loadCount() counts both loads.
    webView->loadHTMLString("<p>two</p>", URL::parse("https://example.com/"));
    EXPECT_TRUE(recorder->log.empty());  // navigation is reported from the main queue, not inside the load
    EXPECT_EQ(webView->html(), "<p>two</p>");
    EXPECT_EQ(webView->baseURL()->absoluteString(), "https://example.com/");
    EXPECT_EQ(webView->loadCount(), 2);

    RunLoop::main().runUntilIdle(2s);
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"start", "finish <p>two</p>"}));
    EXPECT_FALSE(webView->isLoading());
}

TEST(WebView, ScriptMessagesReachTheHandlerOfTheirNameWhileItLives) {
    auto recorder = std::make_shared<Recorder>();
    WebViewConfiguration configuration;
    // Handlers are registered on the controller inside the configuration, and the web view built
    // from that configuration delivers to them.
    configuration.userContentController->addScriptMessageHandler(recorder, "bridge");
    auto webView = std::make_shared<WebView>(Rect{}, configuration);

    EXPECT_TRUE(webView->postScriptMessage({"bridge", JsonValue("{\"action\":\"close_ad\"}"), {true, std::nullopt}}));
    // The result says whether a handler took the message, not whether its body was usable: the
    // number 7 is delivered too.
    EXPECT_TRUE(webView->postScriptMessage({"bridge", JsonValue(7), {false, std::nullopt}}));
    // No handler has this name, so the post returns false and the log below gains no entry.
    EXPECT_FALSE(webView->postScriptMessage({"other", JsonValue("x"), {}}));
    EXPECT_EQ(recorder->log,
              (std::vector<std::string>{"bridge {\"action\":\"close_ad\"} main", "bridge <not text> sub"}));

    // The controller holds handlers weakly: a handler that is gone takes nothing and keeps nothing alive.
    std::weak_ptr<Recorder> weak = recorder;
    recorder.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(webView->postScriptMessage({"bridge", JsonValue("{}"), {}}));
}

TEST(WebView, NewWindowRequestsGoToTheUIDelegate) {
    auto webView = std::make_shared<WebView>();
    NavigationAction action;
    action.url = URL::parse("https://advertiser.example/landing");
    // Without a UI delegate the request yields no window, and no fallback load is made into a new
    // view.
    EXPECT_EQ(webView->requestNewWindow(action), nullptr);  // no delegate

    auto recorder = std::make_shared<Recorder>();
    webView->setUIDelegate(recorder);
    recorder->windowToMake = std::make_shared<WebView>();
    // The delegate's window is passed back as it is, so the two pointers are equal.
    EXPECT_EQ(webView->requestNewWindow(action), recorder->windowToMake);
    EXPECT_EQ(recorder->log, std::vector<std::string>{"window https://advertiser.example/landing"});
}
