// The interstitial and the full-screen view ad: loading into the format's stored bid, presenting it,
// closing from the page and opening its links.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "orbelan/Ads/AdsFixture.h"
#include "orbelan/Ads/FullScreen/FullScreenAdStore.h"
#include "orbelan/Ads/FullScreen/InterstitialAd.h"
#include "orbelan/Ads/FullScreen/InterstitialAdView.h"
#include "orbelan/Ads/FullScreen/MobileFirstViewAd.h"
#include "orbelan/Ads/FullScreen/MobilefirstviewAdView.h"
#include "platform/foundation/DomainError.h"
#include "platform/system/Console.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

namespace orbelan {
namespace {

// The two ids pick the path after a request: kSquare is the unit given a passback address in
// SetUp, so a request without a bid sends it to a fetch that fails.
constexpr std::int64_t kPortrait = 5;  // 320x480
constexpr std::int64_t kSquare = 6;    // 300x300, its passback address answers 404

// What one load reported. An answer with neither ad nor error still differs from no answer at all,
// because called is set by the completion itself.
template <class Ad>
struct Loaded {
    bool called = false;
    bool beforeReturn = false;
    std::shared_ptr<Ad> ad;
    std::optional<AnyError> error;
};

// Logs where the dismissal stood at the moment the delegate was told, by asking the root whether
// it still presents something. The text therefore records the order of the two events, which could
// not be recovered once both are over.
template <class Ad, class Delegate>
struct DismissRecorder : Delegate {
    // Held strongly, so the callback can query the root even if the test has let go of it.
    std::shared_ptr<platform::ViewController> root;
    std::vector<std::string> log;
    void adDidDismissScreentContentWith_ad(Ad&) override {
        log.push_back(root->presentedViewController() ? "told while presented" : "told after dismissal");
    }
};

// Each format's types, so that one test body covers both.
struct Interstitial {
    using AdClass = InterstitialAd;
    using Delegate = InterstitialAdDelegate;
    using Controller = InterstitialAdView;
    // The order the closing test expects: this format's delegate hears of the close while the
    // controller is still presented, the other's only once the root presents nothing.
    static constexpr bool tellsBeforeDismissal = true;
};
struct FullScreenView {
    using AdClass = MobileFirstViewAd;
    using Delegate = MobileFirstViewAdDelegate;
    using Controller = MobilefirstviewAdView;
    static constexpr bool tellsBeforeDismissal = false;
};

class FullScreenAdTest : public test::AdsTest {
protected:
    // The base set-up runs first because the lines below use the inherited server and container
    // helpers. The passback address must be set before installContainer, since the braced list
    // copies square and a later change would not reach the container.
    void SetUp() override {
        AdsTest::SetUp();
        Inventory square = unit(kSquare, 300, 300);
        square.metadata.passBack = server.url("/missing");
        installContainer({unit(kPortrait, 320, 480), square});
    }

    // Runs one load and returns a copy of its outcome. With wait set to false the run loop is not
    // turned here, so called is true only if the completion ran inside loadAd.
    template <class Ad>
    Loaded<Ad> load(std::int64_t unitID, bool wait = true) {
        // Shared with the completion, so an answer that comes after this function has returned
        // still writes to live memory. It also means the completion co-owns the ad: the tests that
        // expect an ad to expire need the loader to have dropped its completion by then.
        auto outcome = std::make_shared<Loaded<Ad>>();
        // Turns true only after loadAd has returned. A completion that still reads false was
        // called from within loadAd, and beforeReturn becomes true.
        auto returned = std::make_shared<bool>(false);
        Ad::loadAd(std::nullopt, std::nullopt, unitID, true, std::nullopt,
                   [outcome, returned](std::shared_ptr<Ad> ad, std::optional<AnyError> error) {
                       outcome->called = true;
                       outcome->beforeReturn = !*returned;
                       outcome->ad = std::move(ad);
                       outcome->error = std::move(error);
                   });
        *returned = true;
        // The result of the wait is not checked here: if the wait gives up, the outcome keeps
        // called false and a null ad, which the caller's assertion on the ad catches.
        if (wait) runUntil([&] { return outcome->called; });
        return *outcome;
    }

    // Turns the run loop until the root presents something. The result is null both when nothing
    // appeared and when the presented controller is of another type, so callers assert on it
    // before use.
    template <class Controller>
    static std::shared_ptr<Controller> presentedOn(const std::shared_ptr<platform::ViewController>& root) {
        runUntil([&] { return root->presentedViewController() != nullptr; });
        return std::dynamic_pointer_cast<Controller>(root->presentedViewController());
    }
};

// Both formats must report the same error through the completion, synchronously, and log the same
// text. The id 999 belongs to neither installed unit.
TEST_F(FullScreenAdTest, NoContainerOrInventoryAnswersAtOnceWithCode401) {
    struct Case {
        const char* what;
        bool container;
        const char* text;
    };
    const Case cases[] = {
        {"unknown inventory", true, "Couldn't find any inventory in container"},
        {"no container", false, "Not found container"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the shared network with one that has no container. The loop does not put the
        // old one back, so this case has to stay last.
        if (!c.container) AdNetwork::setSharedInstance(AdNetwork::make());
        // A new capture for each case, so the line count at the end covers just this case's two
        // loads.
        platform::Console::Capture console;
        auto interstitial = load<InterstitialAd>(999, false);
        auto fullScreen = load<MobileFirstViewAd>(999, false);
        // An ASSERT that fails in this loop leaves the whole test, so the error is not
        // dereferenced when it is missing.
        for (const auto* error : {&interstitial.error, &fullScreen.error}) {
            ASSERT_TRUE(error->has_value());
            const auto* platformError = (*error)->as<platform::DomainError>();
            ASSERT_NE(platformError, nullptr);
            EXPECT_EQ(platformError->domain, "");
            EXPECT_EQ(platformError->code, 401);
            EXPECT_EQ(platformError->localizedDescription(), c.text);
        }
        EXPECT_TRUE(interstitial.called && interstitial.beforeReturn && !interstitial.ad);
        EXPECT_TRUE(fullScreen.called && fullScreen.beforeReturn && !fullScreen.ad);
        // Exactly two equal lines, one for each format's load; a message logged twice by one load
        // would fail here.
        EXPECT_EQ(console.lines(), (std::vector<std::string>(2, std::string("[OrbelanUniversalSDK] ") + c.text)));
    }
}

// The bid lives in a store reached through the controller class, not in the ad object. So the
// object from the first load shows the second load's page.
TEST_F(FullScreenAdTest, AnyLoadedObjectPresentsTheLastStoredBidAtTheInventorysSize) {
    answerWith("<p>first {{AUCTION_PRICE}}</p>", 2);
    auto first = load<InterstitialAd>(kPortrait);
    ASSERT_TRUE(first.ad) << (first.error ? first.error->description() : "");
    answerWith("<p>second {{REQUEST_ID}}</p>", 3);
    auto second = load<InterstitialAd>(kPortrait);
    ASSERT_TRUE(second.ad);
    // Taken before any further request, because the expected page contains this id where the
    // markup had {{REQUEST_ID}}.
    const std::string secondId = lastRequestId();
    ASSERT_EQ(InterstitialAdView::store().size()->name(), "320x480");

    auto root = std::make_shared<platform::ViewController>();
    first.ad->present(root);
    EXPECT_EQ(root->presentedViewController(), nullptr);  // presentation waits for the main queue
    auto controller = presentedOn<InterstitialAdView>(root);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->modalPresentationStyle(), platform::ModalPresentationStyle::fullScreen);
    auto adView = controller->adView();
    // The expected page is built with the view's own makeAdMarkup. The check is thus about which
    // bid is shown and how its macro was filled in, not about the wrapping around it.
    EXPECT_EQ(adView->webView()->html(), adView->makeAdMarkup("<p>second " + secondId + "</p>", "", 0));
    EXPECT_EQ(adView->size(), "320x480");
    EXPECT_TRUE(adView->closeButton()->isHidden());
    // Forces the layout pass so that the frame can be read now. The view takes the full 375 x 800
    // although its ad size stays 320x480.
    controller->view()->layoutIfNeeded();
    EXPECT_EQ(adView->frame(), (platform::Rect{0, 0, 375, 800}));
}

// A bid loaded for the interstitial must not appear in the other format, even when that format has
// nothing of its own to show.
TEST_F(FullScreenAdTest, TheFormatsKeepSeparateBidsAndThePresentedPageCanBeEmpty) {
    answerWith("<p>interstitial</p>", 1);
    ASSERT_TRUE(load<InterstitialAd>(kPortrait).ad);
    auto root = std::make_shared<platform::ViewController>();
    auto fullScreen = MobileFirstViewAd::make();
    // Read before presenting, because the test does not assume that this format's store is empty.
    // The exact empty page is compared only when there was no bid; the search for the
    // interstitial's text applies either way.
    const auto stored = MobilefirstviewAdView::store().bid();
    fullScreen->present(root);
    auto controller = presentedOn<MobilefirstviewAdView>(root);
    ASSERT_TRUE(controller);
    auto adView = controller->adView();
    EXPECT_EQ(adView->backgroundColor(), platform::Color::greenColor());
    if (!stored) {
        EXPECT_EQ(adView->webView()->html(), adView->makeAdMarkup("", "", 0));
    }
    EXPECT_EQ(adView->webView()->html()->find("interstitial"), std::string::npos);
}

// With no bid, the square unit falls back to its passback address and gets a 404. Bid and size
// have to change together: had the size been written before the fetch, the store would pair the
// old page with 300x300.
TEST_F(FullScreenAdTest, AFailedPassbackFetchKeepsTheStoredBidWithItsOwnSize) {
    answerWith("<p>kept</p>", 1);
    ASSERT_TRUE(load<InterstitialAd>(kPortrait).ad);
    answerWithNoBid();
    auto failed = load<InterstitialAd>(kSquare);
    EXPECT_FALSE(failed.ad);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(*InterstitialAdView::store().bid()->adMarkup, "<p>kept</p>");
    EXPECT_EQ(InterstitialAdView::store().size()->name(), "320x480");
}

TEST_F(FullScreenAdTest, ClosingFromThePageTellsInEachFormatsOrderAndReleasesEverything) {
    answerWith("<p>ad</p>", 1);
    // The argument is an empty tag whose type selects the format. A failed ASSERT inside returns
    // from the lambda only, so the second format is still checked.
    auto check = [&](auto format) {
        using Format = decltype(format);
        using Ad = typename Format::AdClass;
        SCOPED_TRACE(Format::tellsBeforeDismissal ? "interstitial" : "full-screen view ad");
        auto loaded = load<Ad>(kPortrait);
        ASSERT_TRUE(loaded.ad);
        auto root = std::make_shared<platform::ViewController>();
        auto delegate = std::make_shared<DismissRecorder<Ad, typename Format::Delegate>>();
        delegate->root = root;
        loaded.ad->setDelegate(delegate);
        loaded.ad->present(root);
        // The weak pointer is taken before the test drops its own reference. From then on the ad
        // lives only through what the presentation holds.
        std::weak_ptr<Ad> weakAd = loaded.ad;
        loaded.ad.reset();
        std::weak_ptr<typename Format::Controller> weakController;
        {
            // The strong reference stays inside this block. If it lived longer, weakController
            // could not expire below whatever the code under test did.
            auto controller = presentedOn<typename Format::Controller>(root);
            ASSERT_TRUE(controller);
            weakController = controller;
            controller->adView()->webView()->postScriptMessage(
                {"bridge", platform::JsonValue(R"({"action":"close_ad"})"), {true, std::nullopt}});
        }
        // Checked without turning the run loop again, so the message must have told the delegate
        // and finished the dismissal before it returned. Comparing the whole log also rejects a
        // second call.
        EXPECT_EQ(delegate->log, std::vector<std::string>{Format::tellsBeforeDismissal ? "told while presented"
                                                                                       : "told after dismissal"});
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(weakController.expired());
        EXPECT_TRUE(weakAd.expired());
    };
    check(Interstitial{});
    check(FullScreenView{});
}

// For a page the ping comes after the completion, for a passback address before it; in both cases
// there is one in total by the time the wait ends.
TEST_F(FullScreenAdTest, TheViewablePingLeavesWithTheBidAndNeverFromThePresentation) {
    // A ping that cannot be built fails at once: its console line shows when it left.
    server.route("GET", "/pb", testing::ScriptedResponse::text("<p>fetched</p>"));
    auto check = [&](auto format) {
        using Ad = typename decltype(format)::AdClass;
        using Controller = typename decltype(format)::Controller;
        const struct {
            const char* what;
            std::string markup;
            const char* shown;
            std::size_t pingsAtCompletion;
        } cases[] = {{"a page", "<p>ad</p>", "<p>ad</p>", 0},
                     {"a passback address", server.url("/pb"), "<p>fetched</p>", 1}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            platform::Console::Capture console;
            // Counts the captured lines that contain the ping's message, each comparison adding 0
            // or 1.
            auto pings = [&] {
                std::size_t count = 0;
                for (const auto& line : console.lines()) count += line.find("Perform viewable") != std::string::npos;
                return count;
            };
            answerWith(c.markup, 1, "ftp://127.0.0.1/v?r={{REQUEST_ID}}");
            std::optional<std::size_t> atCompletion;
            std::shared_ptr<Ad> ad;
            Ad::loadAd(std::nullopt, std::nullopt, kPortrait, std::nullopt, std::nullopt,
                       [&](std::shared_ptr<Ad> loaded, std::optional<AnyError>) {
                           // Counted first thing in the completion, so a ping that follows it is
                           // not included.
                           atCompletion = pings();
                           ad = std::move(loaded);
                       });
            ASSERT_TRUE(runUntil([&] { return atCompletion.has_value(); }));
            ASSERT_TRUE(ad);
            EXPECT_EQ(*atCompletion, c.pingsAtCompletion);
            EXPECT_EQ(pings(), 1u);

            auto root = std::make_shared<platform::ViewController>();
            ad->present(root);
            auto controller = presentedOn<Controller>(root);
            ASSERT_TRUE(controller);
            EXPECT_NE(controller->adView()->webView()->html()->find(c.shown), std::string::npos);
            // The condition is never true, so the loop runs for the full 100 ms and a ping queued
            // by the presentation would have time to show up.
            platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
            EXPECT_EQ(pings(), 1u) << "the presentation pings nothing";
            controller->dismiss(false);
        }
    };
    check(Interstitial{});
    check(FullScreenView{});
}

// Nothing is dismissed here: destroying the root alone must free the controller, the view and the
// ad. A reference cycle among them would keep a weak pointer from expiring.
TEST_F(FullScreenAdTest, AHostThatDropsItsControllerWhileTheAdShowsReleasesEverything) {
    answerWith("<p>ad</p>", 1);
    auto loaded = load<MobileFirstViewAd>(kPortrait);
    ASSERT_TRUE(loaded.ad);
    auto root = std::make_shared<platform::ViewController>();
    loaded.ad->present(root);
    std::weak_ptr<MobileFirstViewAd> weakAd = loaded.ad;
    loaded.ad.reset();
    // The shared pointer returned by presentedOn is a temporary that ends with this statement, as
    // does the one from lock() below, so the test itself keeps nothing alive.
    std::weak_ptr<MobilefirstviewAdView> weakController = presentedOn<MobilefirstviewAdView>(root);
    ASSERT_FALSE(weakController.expired());
    std::weak_ptr<AdView> weakView = weakController.lock()->adView();

    root.reset();
    EXPECT_TRUE(weakController.expired());
    EXPECT_TRUE(weakView.expired());
    EXPECT_TRUE(weakAd.expired());
}

TEST_F(FullScreenAdTest, ALinkOutsideTheMainFrameIsOpenedAndTheAdStays) {
    answerWith("<p>ad</p>", 1);
    auto loaded = load<InterstitialAd>(kPortrait);
    ASSERT_TRUE(loaded.ad);
    auto root = std::make_shared<platform::ViewController>();
    loaded.ad->present(root);
    auto controller = presentedOn<InterstitialAdView>(root);
    ASSERT_TRUE(controller);
    platform::NavigationAction link;
    link.url = platform::URL::parse("https://advertiser.example/");
    // The false marks a frame that is not the main one.
    link.targetFrame = platform::FrameInfo{false, std::nullopt};
    controller->adView()->webView()->requestNewWindow(link);
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(platform::Application::shared()->openedURLs().size(), 1u);
    EXPECT_EQ(platform::Application::shared()->openedURLs()[0].absoluteString(), "https://advertiser.example/");
    EXPECT_EQ(root->presentedViewController(), controller);
    controller->dismiss(false);
}

TEST_F(FullScreenAdTest, AdObjectsComeOnlyFromTheirFactoryAndPresentWithoutThrowing) {
    // An ad object on the stack or in a plain pointer could not keep itself alive while it is shown.
    EXPECT_FALSE(std::is_default_constructible_v<InterstitialAd>);
    EXPECT_FALSE(std::is_default_constructible_v<MobileFirstViewAd>);
    EXPECT_FALSE(std::is_copy_constructible_v<InterstitialAd>);
    EXPECT_FALSE(std::is_copy_constructible_v<MobileFirstViewAd>);

    // One from the factory, never loaded, presents and lives while shown.
    auto root = std::make_shared<platform::ViewController>();
    std::weak_ptr<InterstitialAd> weak;
    {
        // This scope ends before the main queue has run the presentation, so the pending
        // presentation has to keep the object alive by itself.
        auto ad = InterstitialAd::make();
        weak = ad;
        EXPECT_NO_THROW(ad->present(root));
    }
    auto controller = presentedOn<InterstitialAdView>(root);
    ASSERT_TRUE(controller);
    EXPECT_FALSE(weak.expired());
    controller->dismiss(false);
    // The local pointer must go before the check, since it would keep the controller, and whatever
    // the controller holds, alive after the dismissal.
    controller.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace orbelan
