// The banner view: its load flow and failure texts, the page it builds, its size, its close button and
// what its page's script bridge and links do.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/AdsFixture.h"
#include "orbelan/Ads/Banner/AdView.h"
#include "platform/system/Console.h"
#include "platform/time/Clock.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/web/WebView.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

// The fixture puts these five ids in its container. Some cases use 999, which is not among them,
// to get an inventory look-up that finds nothing.
constexpr std::int64_t kClosable = 1;    // banner 320x50, close button fading in over 3 s
constexpr std::int64_t kResponsive = 2;  // 300x250, follows the host's width
constexpr std::int64_t kZeroWidth = 3;   // responsive with a broken width of 0
constexpr std::int64_t kPassback = 4;    // passback markup, no close button
constexpr std::int64_t kHalf = 5;        // responsive 200x100

// Turns each callback into one string in order of arrival, so a test can compare the whole log and
// catch an extra or missing message as well as a wrong one.
struct RecordingDelegate : AdViewDelegate {
    std::vector<std::string> log;
    void adViewDidFailLoad(AdView&, const std::string& error) override { log.push_back("fail " + error); }
    void adViewDidLoad(AdView&) override { log.push_back("load"); }
    void adViewDidClickAd(AdView&, const platform::URL& url) override {
        log.push_back("click " + url.absoluteString());
    }
    void adViewDidSuccessCLoseAd(AdView& view, const std::string& text) override {
        // The superview is read while the callback runs, which tells the two ways of closing
        // apart: the button leaves the view in its host, the page's close_ad takes it out first.
        log.push_back("close " + text + (view.superview() ? " attached" : " detached"));
    }
};

// The body is JSON text held in a JSON string value, so the view has to parse it before it can
// read an action. A body that is a plain number is ignored.
platform::ScriptMessage bridge(std::string body) { return {"bridge", platform::JsonValue(body), {true, std::nullopt}}; }

class AdViewTest : public test::AdsTest {
protected:
    void SetUp() override {
        // Must run first: it creates the shared ad network that installContainer hands the
        // inventories to.
        AdsTest::SetUp();
        Inventory closable = unit(kClosable);
        closable.metadata.adClose = true;
        closable.metadata.adCloseDelay = 3;
        Inventory responsive = unit(kResponsive, 300, 250);
        responsive.metadata.responsive = true;
        Inventory zeroWidth = unit(kZeroWidth, 0, 250);
        zeroWidth.metadata.responsive = true;
        Inventory passback = unit(kPassback);
        passback.metadata.passBack = "<p>{{AUCTION_PRICE}}</p>";
        Inventory half = unit(kHalf, 200, 100);
        half.metadata.responsive = true;
        // A later installContainer call takes the place of this set, which the passback tests use
        // to give kPassback a different passback.
        installContainer({closable, responsive, zeroWidth, passback, half});
        view = AdView::make();
        // The view keeps its delegate alive by itself. The fixture holds a second reference so
        // that tests can read the log.
        view->setDelegate(delegate);
    }

    // Loads the view's unit as a banner and waits until the delegate has heard count messages.
    void loadBanner(std::int64_t unitID, std::size_t count = 1) {
        // The log is not cleared here and count is compared with its total size, so a test that
        // loads a second time must clear the log first or the wait ends at once.
        view->setUnitID(unitID);
        view->setAdType(AdType::banner);
        view->setAdSize(AdSize::banner());
        view->loadAd(AdRequest());
        // A failure counts as a message too, so callers still have to check what was logged. A
        // failed ASSERT leaves just this helper, and the calling test runs on.
        ASSERT_TRUE(runUntil([&] { return delegate->log.size() >= count; })) << "delegate heard nothing";
    }

    // Counts console lines, not occurrences: each line that holds the text adds one, since the
    // comparison converts to 0 or 1.
    static std::size_t viewablePings(const platform::Console::Capture& console) {
        std::size_t count = 0;
        for (const auto& line : console.lines()) count += line.find("Perform viewable") != std::string::npos;
        return count;
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<AdView> view;
};

TEST_F(AdViewTest, MissingTypeSizeOrUnitFailsAtOnceWithoutAnAuction) {
    struct Case {
        const char* what;
        std::optional<AdType> type;
        std::optional<AdSize> size;
        std::int64_t unitID;
        const char* text;
    };
    // The type is checked before the size and the unit: with nothing set, the type alone is
    // reported. Size and unit share one text, and a unit id of 0 or below counts as missing.
    const Case cases[] = {
        {"nothing set", std::nullopt, std::nullopt, 0, "fail Missing Ad Type"},
        {"no size", AdType::banner, std::nullopt, kClosable, "fail Missing Ad Size or Unit ID"},
        {"unit 0", AdType::banner, AdSize::banner(), 0, "fail Missing Ad Size or Unit ID"},
        {"negative unit", AdType::banner, AdSize::banner(), -4, "fail Missing Ad Size or Unit ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->log.clear();
        view->setAdType(c.type);
        view->setAdSize(c.size);
        view->setUnitID(c.unitID);
        // There is no wait after this call, so the test also requires the failure to arrive before
        // loadAd returns.
        view->loadAd(AdRequest());
        EXPECT_EQ(delegate->log, std::vector<std::string>{c.text});
        // These early failures go to the delegate alone. Failures from the auction are also
        // written to the label, as the next test shows.
        EXPECT_EQ(view->labelError()->text(), "");
    }
    // The analytics engine's own start-up look-up may reach the server too; only an auction counts here.
    for (const auto& request : server.requests()) EXPECT_NE(request.path, "/core") << "an auction was run";
}

TEST_F(AdViewTest, AuctionFailuresReachTheDelegateAndTheLabel) {
    struct Case {
        const char* what;
        std::int64_t unitID;
        AdType type;
        const char* reason;
        const char* label;
    };
    // Both failures are expected without running the loop, so they too must arrive inside loadAd.
    // The label names the type by its text form, hence "native-ads" in the second case.
    const Case cases[] = {
        {"unknown inventory", 999, AdType::banner, "Couldn't find any inventory in container",
         "Failed to load banner ad:\nReason: Couldn't find any inventory in container"},
        {"native type", kClosable, AdType::nativeAds, "Could not create native via this function",
         "Failed to load native-ads ad:\nReason: Could not create native via this function"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delegate->log.clear();
        // Hides the label again so that each case proves its own failure reveals it, rather than
        // seeing what the case before left visible.
        view->labelError()->setHidden(true);
        view->setUnitID(c.unitID);
        view->setAdType(c.type);
        view->setAdSize(AdSize::banner());
        view->loadAd(AdRequest());
        EXPECT_EQ(delegate->log, std::vector<std::string>{std::string("fail ") + c.reason});
        EXPECT_EQ(view->labelError()->text(), c.label);
        EXPECT_FALSE(view->labelError()->isHidden());
        EXPECT_TRUE(view->indicator()->isHidden());
    }
    EXPECT_FALSE(view->webView()->html());
}

TEST_F(AdViewTest, ThePageIsTheMarkupWithItsMacrosInTheBannerFrame) {
    std::ifstream golden(ORBELAN_SOURCE_DIR "/tests/orbelan/Ads/Banner/banner-page.golden.html");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
    // A golden file that cannot be opened reads as an empty string, so this stops with that cause
    // instead of a confusing page mismatch.
    ASSERT_FALSE(expected.empty());
    view->setAdType(AdType::banner);
    // The request id holds a macro text: it is written as it is, not scanned again.
    EXPECT_EQ(view->makeAdMarkup(R"(<div class="ad" data-price="{{AUCTION_PRICE}}">{{REQUEST_ID}}</div>)",
                                 "REQ-1 {{REQUEST_ID}}", 2.0f),
              expected);

    struct Case {
        const char* markup;
        const char* requestId;
        float price;
        const char* body;
    };
    // The price always shows a decimal, so 0 twice gives "0.00.0", and 0.1f is written as 0.1
    // without the digits of its inexact binary value. Macro names are case-sensitive and an
    // unclosed one stays as text. The last two cases swap the order of the macros, because filling
    // in one after the other over the whole text would expand a price macro brought in by the id.
    const Case cases[] = {
        {"{{AUCTION_PRICE}}|{{REQUEST_ID}}", "R", 1.5f, "1.5|R"},
        {"{{AUCTION_PRICE}}{{AUCTION_PRICE}}", "R", 0.0f, "0.00.0"},
        {"{{auction_price}} {{REQUEST_ID", "R", 1.25f, "{{auction_price}} {{REQUEST_ID"},
        {"{{REQUEST_ID}}{{AUCTION_PRICE}}", "R", 0.1f, "R0.1"},
        {"", "R", 3.0f, ""},
        // A request id that holds the price macro keeps it: the price is not filled into the id.
        {"{{REQUEST_ID}}|{{AUCTION_PRICE}}", "id-{{AUCTION_PRICE}}", 1.5f, "id-{{AUCTION_PRICE}}|1.5"},
        {"{{AUCTION_PRICE}}|{{REQUEST_ID}}", "id-{{AUCTION_PRICE}}", 1.5f, "1.5|id-{{AUCTION_PRICE}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        auto page = view->makeAdMarkup(c.markup, c.requestId, c.price);
        ASSERT_TRUE(page);
        // The frame before the markup is 216 characters long whatever the markup is, so a change
        // to the page template needs a change to this offset. With empty markup just the closing
        // tags remain. A page shorter than the offset would make substr throw.
        EXPECT_EQ(page->substr(165 + 51), std::string(c.body) + "</body></html>");
    }

    // Of the types tried here, banner alone has a page. Video and an unset type give an empty
    // optional, which loadAd reports as an invalid type.
    view->setAdType(AdType::video);
    EXPECT_FALSE(view->makeAdMarkup("<div></div>", "R", 1));
    view->setAdType(std::nullopt);
    EXPECT_FALSE(view->makeAdMarkup("<div></div>", "R", 1));
}

TEST_F(AdViewTest, AWinningBidIsShownThenPingedOnce) {
    platform::Console::Capture console;
    // The price of 2 and the id of this very request are filled into the markup, so an id of "abc"
    // would give "<div>2.0/abc</div>".
    answerWith(R"(<div>{{AUCTION_PRICE}}/{{REQUEST_ID}}</div>)", 2, "https://127.0.0.1:9/v?r={{REQUEST_ID}}");
    loadBanner(kClosable);
    EXPECT_EQ(delegate->log, std::vector<std::string>{"load"});
    const std::string id = lastRequestId();
    ASSERT_FALSE(id.empty());
    // The expected markup already has its values in place, so the empty id and the price 0 passed
    // here have nothing to fill. It relies on loadBanner having set the type to banner, without
    // which no page is built.
    EXPECT_EQ(view->webView()->html(), view->makeAdMarkup("<div>2.0/" + id + "</div>", "", 0));
    EXPECT_TRUE(view->labelError()->isHidden());
    EXPECT_FALSE(view->webView()->baseURL());

    // The navigation shows the spinner until the page has finished.
    EXPECT_TRUE(runUntil([&] { return !view->webView()->isLoading() && view->indicator()->isHidden(); }));
    EXPECT_FALSE(view->webView()->isHidden());
    // Waits because the ping's line need not be there yet when the load callback comes.
    EXPECT_TRUE(runUntil([&] { return viewablePings(console) == 1; }));
}

TEST_F(AdViewTest, TheViewablePingFollowsThePageButPrecedesAPassbacksContent) {
    // A ping that cannot be built fails at once, so its console line shows whether it left before the
    // delegate heard of the page.
    struct PingsAtLoad : AdViewDelegate {
        const platform::Console::Capture* console = nullptr;
        std::vector<std::size_t> seen;
        void adViewDidFailLoad(AdView&, const std::string&) override {}
        void adViewDidLoad(AdView&) override { seen.push_back(viewablePings(*console)); }
    };
    server.route("GET", "/passback", testing::ScriptedResponse::text("<p>fetched</p>"));
    // A bid whose markup is an address is fetched like a passback. Its ping leaves before that
    // fetch, so one ping is already logged when the delegate hears of the load, while for plain
    // markup there is none yet.
    const struct {
        const char* what;
        std::string markup;
        std::size_t pingsAtLoad;
    } cases[] = {
        {"a page", "<p>ad</p>", 0},
        {"a passback address", server.url("/passback"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case starts the count at zero, so the pings of the first case do
        // not show up in the second.
        platform::Console::Capture console;
        auto heard = std::make_shared<PingsAtLoad>();
        heard->console = &console;
        view->setDelegate(heard);
        // The ftp scheme is what makes the ping impossible to build, so its line is printed at
        // once and its order against the load callback can be relied on.
        answerWith(c.markup, 1, "ftp://127.0.0.1/v?r={{REQUEST_ID}}");
        view->setUnitID(kResponsive);
        view->setAdType(AdType::banner);
        view->setAdSize(AdSize::banner());
        view->loadAd(AdRequest());
        ASSERT_TRUE(runUntil([&] { return !heard->seen.empty(); }));
        EXPECT_EQ(heard->seen, std::vector<std::size_t>{c.pingsAtLoad});
        // The condition is never true, so the loop runs for the full 100 ms and a second ping
        // would have time to appear.
        platform::RunLoop::main().runUntil([] { return false; }, 100ms);
        EXPECT_EQ(viewablePings(console), 1u) << "one ping a load";
    }
}

TEST_F(AdViewTest, AVideoTypeGetsNoPageAndNoPing) {
    platform::Console::Capture console;
    // The auction does return a bid with a viewable address. The load fails later, when no page
    // can be built for a video, and the ping must then be left out although the bid was won.
    answerWith("<div>video creative</div>", 2, "https://127.0.0.1:9/v");
    view->setUnitID(kClosable);
    view->setAdType(AdType::video);
    view->setAdSize(AdSize::video());
    view->loadAd(AdRequest());
    ASSERT_TRUE(runUntil([&] { return !delegate->log.empty(); }));
    EXPECT_EQ(delegate->log, std::vector<std::string>{"fail Invalid Ad Type for creating AdMarkup"});
    EXPECT_FALSE(view->webView()->html());
    // Gives a wrongly sent ping 200 ms to show up, since checking for zero straight away would
    // prove little.
    platform::RunLoop::main().runUntil([] { return false; }, 200ms);
    EXPECT_EQ(viewablePings(console), 0u);
}

TEST_F(AdViewTest, AnAddressIsFetchedAsThePassbackAndShownWithItsPrice) {
    testing::ScriptedResponse content;
    content.body = "<p>{{AUCTION_PRICE}} {{REQUEST_ID}}</p>";
    server.route("GET", "/passback", content);
    // With no bid the inventory's own passback is used, and its price is 0, which is why the page
    // below shows "0.0".
    answerWithNoBid();
    Inventory fetched = unit(kPassback);
    fetched.metadata.passBack = server.url("/passback");
    installContainer({fetched});

    loadBanner(kPassback);
    EXPECT_EQ(delegate->log, std::vector<std::string>{"load"});
    // The macros sit in the fetched content, not in the address, so they have to be filled after
    // the fetch, with the id of the auction that led to it.
    EXPECT_EQ(view->webView()->html(), view->makeAdMarkup("<p>0.0 " + lastRequestId() + "</p>", "", 0));

    // A passback that is not an address is shown directly, without a fetch.
    installContainer({unit(kPassback)});
    Inventory plain = unit(kPassback);
    plain.metadata.passBack = "<p>{{AUCTION_PRICE}}</p>";
    installContainer({plain});
    // Without this the "load" left from the first half would satisfy loadBanner's wait before the
    // second load had finished.
    delegate->log.clear();
    const auto fetches = server.requestCount();
    loadBanner(kPassback);
    EXPECT_EQ(view->webView()->html(), view->makeAdMarkup("<p>0.0</p>", "", 0));
    EXPECT_EQ(server.requestCount(), fetches + 1);  // the auction's post alone
}

TEST_F(AdViewTest, AFailedPassbackFetchShowsItsReason) {
    Inventory missing = unit(kPassback);
    // No route is set for this path, so the auction ends normally and it is the fetch after it
    // that fails.
    missing.metadata.passBack = server.url("/gone");
    installContainer({missing});
    answerWithNoBid();
    loadBanner(kPassback);
    ASSERT_EQ(delegate->log.size(), 1u);
    // rfind with position 0 tests for a prefix. Only the fixed part is compared, as the rest is
    // the reason given by the failed fetch.
    EXPECT_EQ(delegate->log[0].rfind("fail ", 0), 0u);
    EXPECT_EQ(view->labelError()->text().rfind("Failed to load banner ad:\nReason: ", 0), 0u);
    EXPECT_FALSE(view->webView()->html());
}

TEST_F(AdViewTest, SizeFitsTheScreenAndItsConstraintsAreMadeOnce) {
    // Before a size is set the view already reports 320 by 50, but it has made no constraints yet.
    EXPECT_EQ(view->intrinsicContentSize(), (platform::Size{320, 50}));
    EXPECT_TRUE(view->webView()->constraints().empty());

    struct Case {
        const char* what;
        AdSize size;
        platform::Size expected;
    };
    // A size wider than the 375-point screen is scaled down in both directions: 750 by 100 is
    // halved to 375 by 50, and 101 becomes 50.5, then 51. A size that fits is left as it is.
    const Case cases[] = {
        {"banner fits", AdSize::banner(), {320, 50}},
        {"full banner is scaled to 375", AdSize::fullBanner(), {375, 48}},
        {"custom wider than the screen", AdSize::forCustom(750, 100).value(), {375, 50}},
        {"a scaled height of 50.5 rounds up", AdSize::forCustom(750, 101).value(), {375, 51}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->setAdSize(c.size);
        EXPECT_EQ(view->intrinsicContentSize(), c.expected);
    }
    // Four sizes have been set by now. Making the constraints anew each time would leave 16 here
    // instead of 4.
    EXPECT_EQ(view->webView()->constraints().size(), 4u);
    EXPECT_EQ(view->closeButton()->constraints().size(), 4u);

    // Laid out, the page fills the view and the close button sits 5 points outside its top-left corner.
    view->setFrame({0, 0, 320, 50});
    view->layoutIfNeeded();
    EXPECT_EQ(view->webView()->frame(), (platform::Rect{0, 0, 320, 50}));
    EXPECT_EQ(view->closeButton()->frame(), (platform::Rect{-5, -5, 50, 50}));
}

TEST_F(AdViewTest, AdaptiveSizeFollowsAResponsiveInventorysRatio) {
    struct Case {
        const char* what;
        std::int64_t unitID;
        std::optional<std::string> size;
    };
    // The height keeps the inventory's ratio: 250 * 360 / 300 = 300. A width of 0 would mean
    // dividing by zero, so that unit keeps its size, as do one that is not responsive and one that
    // is not in the container.
    const Case cases[] = {
        {"responsive 300x250 at 360", kResponsive, "360x300"},
        {"not responsive", kClosable, "banner"},
        {"zero width stays", kZeroWidth, "banner"},
        {"unknown inventory", 999, "banner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from the banner size, so "banner" afterwards means adaptiveSize changed
        // nothing.
        view->setAdSize(AdSize::banner());
        view->setUnitID(c.unitID);
        view->adaptiveSize(360);
        EXPECT_EQ(view->size(), c.size);
    }
    // One in total over four setAdSize and four adaptiveSize calls, of which just the first case
    // arrives at a new adaptive size.
    EXPECT_EQ(view->intrinsicContentSizeInvalidations(), 1);
}

TEST_F(AdViewTest, AdaptiveHeightsRoundHalfAwayFromZero) {
    // The halves 2.5 and 4.5 must become 3 and 5, where rounding half to even would give 2 and 4.
    // The 3.5 becomes 4 either way, and the last two rows check ordinary rounding up and down.
    const struct {
        std::int64_t unitID;
        double width;
        const char* size;
    } cases[] = {
        {kHalf, 5, "5x3"},              // 2.5
        {kHalf, 9, "9x5"},              // 4.5
        {kHalf, 7, "7x4"},              // 3.5
        {kResponsive, 361, "361x301"},  // 300.83
        {kResponsive, 365, "365x304"},  // 304.17
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        view->setUnitID(c.unitID);
        view->adaptiveSize(c.width);
        EXPECT_EQ(view->size(), c.size);
    }
}

TEST_F(AdViewTest, TypeAndSizeTextsAreReadAndWritten) {
    view->setType("banner");
    EXPECT_EQ(view->adType(), AdType::banner);
    // No text leaves the type alone, whereas a text that is not recognised, such as one with a
    // capital letter, clears it.
    view->setType(std::nullopt);
    EXPECT_EQ(view->adType(), AdType::banner);
    view->setType("Banner");
    EXPECT_EQ(view->adType(), std::nullopt);
    view->setSize("fullBanner");
    EXPECT_EQ(view->size(), "fullBanner");
    platform::Console::Capture console;
    // An unknown size behaves differently from an unknown type: the old size stays and one line is
    // printed.
    view->setSize("huge");
    EXPECT_EQ(view->size(), "fullBanner");
    EXPECT_EQ(console.lines().size(), 1u);
}

TEST_F(AdViewTest, TheCloseButtonFadesInOverTheInventorysDelayAndOnlyTellsTheDelegate) {
    // Has to exist before the load so that the fade starts on the manual clock, and the alpha can
    // be checked at an exact moment.
    platform::ScopedManualClock clock;
    answerWith("<div>ad</div>", 1);
    auto host = std::make_shared<platform::View>();
    host->addSubview(view);
    loadBanner(kClosable);
    auto button = view->closeButton();
    EXPECT_FALSE(button->isHidden());
    ASSERT_EQ(button->animations().size(), 1u);
    EXPECT_EQ(button->animations()[0].fromAlpha, 0);
    EXPECT_EQ(button->animations()[0].toAlpha, 1);
    EXPECT_EQ(button->animations()[0].duration, 3);
    clock.advance(1500ms);
    // The fade is linear and lasts the inventory's adCloseDelay: 1.5 of 3 seconds gives half the
    // alpha. The button already takes taps at this point.
    EXPECT_DOUBLE_EQ(button->presentationAlpha(), 0.5);

    EXPECT_TRUE(button->tap());
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"load", "close success attached"}));
    EXPECT_EQ(view->superview(), host);
}

TEST_F(AdViewTest, WithoutAdCloseTheButtonStaysHidden) {
    answerWith("<div>ad</div>", 1);
    loadBanner(kResponsive);
    EXPECT_TRUE(view->closeButton()->isHidden());
    // A hidden button refuses the tap, so no close message is logged.
    EXPECT_FALSE(view->closeButton()->tap());
    EXPECT_EQ(delegate->log, std::vector<std::string>{"load"});
}

TEST_F(AdViewTest, CloseAdDetachesTheViewBeforeTellingTheDelegate) {
    auto host = std::make_shared<platform::View>();
    host->addSubview(view);
    EXPECT_TRUE(view->webView()->postScriptMessage(bridge(R"({"action":"close_ad"})")));
    // "detached" was recorded inside the callback, so the view had left its host by then. The
    // fixture's own reference keeps the view alive after the host lets go.
    EXPECT_EQ(delegate->log, std::vector<std::string>{"close success detached"});
    EXPECT_TRUE(host->subviews().empty());
}

TEST_F(AdViewTest, CollapseMovesTheHostConstraintAndFadesThePageBackIn) {
    platform::ScopedManualClock clock;
    struct Case {
        const char* body;
        double constantBefore;
        double constantAfter;
        std::optional<double> padding;
    };
    // The target is 800 - height - padding, where padding is the constant found before the
    // collapse: 800 - 90 - 100 = 610. A height must be text holding a finite number; a JSON
    // number, an overflow, "nan" or missing data count as 0. An object with another action, or
    // none, sets the constant to 0 and still fades the page.
    const Case cases[] = {
        {R"({"action":"collapse","data":{"height":"90"}})", 0, 710, std::nullopt},
        {R"({"action":"collapse","data":{"height":"90"}})", 100, 610, 100},
        {R"({"action":"collapse","data":{"height":90}})", 0, 800, std::nullopt},
        {R"({"action":"collapse","data":{"height":"1e999"}})", 0, 800, std::nullopt},
        {R"({"action":"collapse","data":{"height":"nan"}})", 0, 800, std::nullopt},
        {R"({"action":"collapse"})", 0, 800, std::nullopt},
        {R"({"action":"expand"})", 300, 0, std::nullopt},
        {R"({})", 300, 0, std::nullopt},
        {R"({"action":7})", 300, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // A new host and banner for each case, since the padding that a collapse remembers would
        // otherwise reach the next one.
        auto host = std::make_shared<platform::View>(platform::Rect{0, 0, 375, 800});
        auto banner = AdView::make();
        host->addSubview(banner);
        auto constraint = banner->bottomAnchor().constraint(host->bottomAnchor(), c.constantBefore);
        banner->setConstraintView(constraint);
        EXPECT_TRUE(banner->webView()->postScriptMessage(bridge(c.body)));
        EXPECT_EQ(constraint->constant(), c.constantAfter);
        EXPECT_EQ(banner->paddingBottom(), c.padding);
        // The page vanishes at once. As the clock is held, the fade back cannot start before this
        // check.
        EXPECT_EQ(banner->webView()->alpha(), 0);
        clock.advance(300ms);
        ASSERT_TRUE(runUntil([&] { return banner->webView()->alpha() == 1; }));
        auto fades = banner->webView()->animations();
        ASSERT_EQ(fades.size(), 1u);
        EXPECT_EQ(fades[0].duration, 0.1);
    }
}

TEST_F(AdViewTest, CollapseTakesAHeightWithinTheScreenSoItsTargetStaysFinite) {
    // One banner per case, collapsed once per height; the constant after each on the 800-point screen. The
    // second collapse subtracts the first's target as its padding.
    struct Case {
        const char* what;
        std::vector<const char*> heights;
        std::vector<double> constants;
    };
    // Two heights of 90 give 800 - 90 = 710, then 800 - 90 - 710 = 0. The large pair is limited to
    // 0 and 800, giving 800, then 800 - 800 - 800 = -800. Unlimited, the second step would be
    // about -1.7e308 - 1.7e308, which overflows to minus infinity.
    const Case cases[] = {
        {"two ordinary heights", {"90", "90"}, {710, 0}},
        {"the largest heights", {"-1.7e308", "1.7e308"}, {800, -800}},
        {"a negative height counts as none", {"-90"}, {800}},
        {"a height above the screen keeps the whole screen", {"1000"}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto host = std::make_shared<platform::View>(platform::Rect{0, 0, 375, 800});
        auto banner = AdView::make();
        host->addSubview(banner);
        auto constraint = banner->bottomAnchor().constraint(host->bottomAnchor(), 0);
        banner->setConstraintView(constraint);
        std::vector<double> constants;
        for (const char* height : c.heights) {
            banner->webView()->postScriptMessage(
                bridge(std::string(R"({"action":"collapse","data":{"height":")") + height + "\"}}"));
            constants.push_back(constraint->constant());
            EXPECT_LE(std::abs(constants.back()), 800) << height;
        }
        EXPECT_EQ(constants, c.constants);
    }
}

TEST_F(AdViewTest, OtherMessagesAreIgnoredAndBadJsonIsPrinted) {
    // The constraint ties the view to itself because only its constant matters: any message acted
    // on as an expand or collapse would move it away from 40.
    auto constraint = view->bottomAnchor().constraint(view->bottomAnchor(), 40);
    view->setConstraintView(constraint);
    platform::Console::Capture console;
    // Four messages that must do nothing and print nothing: another handler name, a body that is
    // not text, and two texts that are valid JSON but not an object. The last shows that the bare
    // word close_ad does not close the view.
    view->webView()->postScriptMessage({"other", platform::JsonValue(R"({"action":"close_ad"})"), {}});
    view->webView()->postScriptMessage({"bridge", platform::JsonValue(5), {}});
    view->webView()->postScriptMessage(bridge("[1, 2]"));
    view->webView()->postScriptMessage(bridge(R"("close_ad")"));
    EXPECT_TRUE(console.lines().empty());
    view->webView()->postScriptMessage(bridge("{not json"));
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].rfind("[OrbelanUniversalSDK] Error:", 0), 0u);
    EXPECT_EQ(constraint->constant(), 40);
    EXPECT_EQ(view->webView()->alpha(), 1);
    EXPECT_TRUE(delegate->log.empty());
}

TEST_F(AdViewTest, ANewWindowLinkIsAClickAndMainFrameLinksStayInside) {
    platform::NavigationAction newWindow;
    newWindow.url = platform::URL::parse("https://advertiser.example/landing");
    // A null result means no second web view is created; the link is reported as a click instead.
    EXPECT_EQ(view->webView()->requestNewWindow(newWindow), nullptr);
    platform::NavigationAction subFrame = newWindow;
    subFrame.targetFrame = platform::FrameInfo{false, std::nullopt};
    view->webView()->requestNewWindow(subFrame);
    platform::NavigationAction mainFrame = newWindow;
    mainFrame.targetFrame = platform::FrameInfo{true, std::nullopt};
    view->webView()->requestNewWindow(mainFrame);
    // Two clicks from three requests: a missing target frame and a sub-frame both count, the main
    // frame does not.
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"click https://advertiser.example/landing",
                                                       "click https://advertiser.example/landing"}));

    // The delegate's default click opens the URL through the application.
    struct Plain : AdViewDelegate {
        void adViewDidFailLoad(AdView&, const std::string&) override {}
        void adViewDidLoad(AdView&) override {}
    };
    // Nothing else holds this delegate, so the view must own it for the click below to arrive. It
    // does not override the click callback, which leaves the default to run.
    view->setDelegate(std::make_shared<Plain>());
    view->webView()->requestNewWindow(newWindow);
    // Exactly one, which also shows that the clicks sent to the recording delegate opened nothing.
    ASSERT_EQ(platform::Application::shared()->openedURLs().size(), 1u);
    EXPECT_EQ(platform::Application::shared()->openedURLs()[0].absoluteString(), "https://advertiser.example/landing");
}

TEST_F(AdViewTest, TheViewAndItsWebViewMakeNoReferenceCycle) {
    std::weak_ptr<AdView> weakView = view;
    std::weak_ptr<platform::WebView> weakWeb = view->webView();
    // This drops the last outside reference. If the web view held its owner strongly, through a
    // handler or a delegate, neither weak pointer would expire.
    view.reset();
    EXPECT_TRUE(weakView.expired());
    EXPECT_TRUE(weakWeb.expired());
}

// Lets go of itself in whichever callback comes, then writes what it heard: a delegate that the view no
// longer holds must still be alive for the rest of its own callback.
struct LetsGoOfItself : AdViewDelegate {
    // The log is shared with the test, so it can still be read after this object has been
    // destroyed.
    explicit LetsGoOfItself(std::shared_ptr<std::vector<std::string>> heard) : heard(std::move(heard)) {}
    void hear(AdView& view, std::string what) {
        // This releases the view's stored reference, the only owner in the test. The next line
        // still reads a member, so the view has to hold a copy of the pointer for the length of
        // the call.
        view.setDelegate(nullptr);
        heard->push_back(std::move(what));
    }
    void adViewDidFailLoad(AdView& view, const std::string& error) override { hear(view, "fail " + error); }
    void adViewDidLoad(AdView& view) override { hear(view, "load"); }
    void adViewDidClickAd(AdView& view, const platform::URL&) override { hear(view, "click"); }
    void adViewDidSuccessCLoseAd(AdView& view, const std::string& text) override { hear(view, "close " + text); }

    std::shared_ptr<std::vector<std::string>> heard;
};

TEST_F(AdViewTest, ADelegateThatLetsGoOfItselfIsKeptForTheRestOfEachCallback) {
    testing::ScriptedResponse content;
    content.body = "<p>passback</p>";
    server.route("GET", "/passback", content);
    Inventory fetched = unit(kPassback);
    fetched.metadata.passBack = server.url("/passback");
    installContainer({unit(kResponsive), fetched});

    auto load = [](std::optional<AdType> type, std::optional<AdSize> size, std::int64_t unitID) {
        // Captures by copy, since the arguments of load are gone by the time a case runs its
        // trigger.
        return [=](AdView& banner) {
            banner.setAdType(type);
            banner.setAdSize(size);
            banner.setUnitID(unitID);
            banner.loadAd(AdRequest());
        };
    };
    platform::NavigationAction newWindow;
    newWindow.url = platform::URL::parse("https://advertiser.example/");
    struct Case {
        const char* what;
        std::optional<std::string> markup;  // the core's bid, none for no bid
        std::function<void(AdView&)> trigger;
        std::string heard;
    };
    // Covers each place the view calls its delegate from: the early checks, the auction, the page,
    // the fetched passback, the button, a link and the script bridge. The fetched passback case
    // needs an auction without a bid, so that kPassback's address is fetched before the video type
    // is refused.
    const Case cases[] = {
        {"no type", std::nullopt, load(std::nullopt, AdSize::banner(), kResponsive), "fail Missing Ad Type"},
        {"no size", std::nullopt, load(AdType::banner, std::nullopt, kResponsive), "fail Missing Ad Size or Unit ID"},
        {"auction failure", std::nullopt, load(AdType::banner, AdSize::banner(), 999),
         "fail Couldn't find any inventory in container"},
        {"page", "<p>ad</p>", load(AdType::banner, AdSize::banner(), kResponsive), "load"},
        {"no page for the type", "<p>ad</p>", load(AdType::video, AdSize::video(), kResponsive),
         "fail Invalid Ad Type for creating AdMarkup"},
        {"no page for the fetched passback", std::nullopt, load(AdType::video, AdSize::video(), kPassback),
         "fail Invalid Ad Type for creating AdMarkup"},
        {"close button", std::nullopt, [](AdView& banner) { banner.adCloseTapped(); }, "close success"},
        {"new window", std::nullopt, [&](AdView& banner) { banner.webView()->requestNewWindow(newWindow); }, "click"},
        {"close_ad", std::nullopt,
         [](AdView& banner) { banner.webView()->postScriptMessage(bridge(R"({"action":"close_ad"})")); },
         "close success"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.markup) {
            answerWith(*c.markup, 1);
        } else {
            answerWithNoBid();
        }
        auto heard = std::make_shared<std::vector<std::string>>();
        auto banner = AdView::make();
        // Its own allocation, apart from the count's, so that the memory goes when the view lets go of it.
        std::shared_ptr<LetsGoOfItself> releasing(new LetsGoOfItself(heard));
        // Taken before the move below, which leaves the view as sole owner and this pointer as the
        // way to see the delegate go.
        std::weak_ptr<LetsGoOfItself> weak = releasing;
        banner->setDelegate(std::move(releasing));
        c.trigger(*banner);
        // Some triggers report inside the call and others after an auction or a fetch, so all of
        // them go through the same wait.
        ASSERT_TRUE(runUntil([&] { return !heard->empty(); }));
        EXPECT_EQ(*heard, std::vector<std::string>{c.heard});
        EXPECT_EQ(banner->delegate(), nullptr);
        // The copy held during the callback must be dropped afterwards, or the delegate would
        // outlive its release.
        EXPECT_TRUE(weak.expired());
    }
}

}  // namespace
}  // namespace orbelan
