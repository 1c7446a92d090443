/*
 * Checks which URLs the shared application opens and who handles them. By default web addresses
 * open and are recorded; with a host's opener set, the opener is handed the URL and its answer
 * becomes the result. The application outlives a case, so both reset its URL handling before and
 * after their changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Application.h"

using namespace orbelan::platform;

TEST(ApplicationURLs, WebAddressesOpenAndOtherTextDoesNot) {
    auto app = Application::shared();
    ASSERT_TRUE(app);
    app->resetURLHandling();
    struct Case {
        const char* text;
        bool openable;
    };
    const Case cases[] = {
        {"https://example.com/ad", true}, {"HTTP://example.com", true},   {"mailto:someone@example.com", false},
        {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = URL::parse(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(app->canOpenURL(*url), c.openable);
        // Starts as the opposite of what is expected, so the check also fails if the completion is
        // not called before open returns.
        bool opened = !c.openable;
        app->open(*url, [&](bool result) { opened = result; });
        EXPECT_EQ(opened, c.openable);
    }
    // The https and upper-case HTTP rows; refused URLs leave no record.
    ASSERT_EQ(app->openedURLs().size(), 2u);
    EXPECT_EQ(app->openedURLs()[0].absoluteString(), "https://example.com/ad");
    app->resetURLHandling();
}

TEST(ApplicationURLs, TheHostsOpenerAndSchemesDecide) {
    auto app = Application::shared();
    app->resetURLHandling();
    std::vector<std::string> handed;
    app->setURLOpener([&](const URL& url) {
        handed.push_back(url.absoluteString());
        return false;
    });
    app->setOpenableSchemes({"myapp"});
    bool opened = true;
    app->open(*URL::parse("myapp://deal/7"), [&](bool result) { opened = result; });
    // The host's schemes replace the default ones, so this web address does not reach the opener.
    app->open(*URL::parse("https://example.com"));
    EXPECT_FALSE(opened);  // the opener said no
    EXPECT_EQ(handed, std::vector<std::string>{"myapp://deal/7"});
    EXPECT_TRUE(app->openedURLs().empty());
    app->resetURLHandling();
    EXPECT_TRUE(app->canOpenURL(*URL::parse("https://example.com")));
}
