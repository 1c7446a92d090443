// The native-ad views, headless: the events a load and a tap give, the trackers they ping, the link a
// tap opens or hands over, the layer's corner radius, the media view's length, and the template.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NativeAdSamples.h"
#include "orbelan/Ads/Native/NativeAdTemplateView.h"
#include "orbelan/Ads/Native/NativeAdView.h"
#include "orbelan/VAST/TrackingRequester.h"
#include "platform/system/Console.h"
#include "platform/ui/Application.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "support/AuctionFixture.h"
#include "support/RecordingAdController.h"

namespace orbelan {
namespace {

using testsupport::adFrom;
using testsupport::RecordingAdController;
using Ping = RecordingAdController::Ping;

// The one unit SetUp puts in the container. Tests that want a failing load ask for 999, which is
// not there.
constexpr std::int64_t kNativeViewUnit = 5;

// What the delegate heard: event names, messages, loaded content, length reports.
struct EventLog : NativeAdViewDelegate {
    // Names and messages grow together, one entry per event, so the same index in both describes
    // the same event; an event without a message adds nullopt.
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> messages;
    std::optional<NativeAdView::NativeAdEvent::MediaContentData> content;
    int lengthReports = 0;
    void onNativeAdViewEvent(NativeAdView&, const NativeAdView::NativeAdEvent& event) override {
        names.push_back(event.data().name);
        messages.push_back(event.data().message);
        // An event without media content leaves the earlier content in place, so this holds the
        // last one that carried any.
        if (auto loaded = event.mediaContent()) content = loaded;
    }
    void onNativeViewDidAdVideoLoadedSucess(NativeAdView&) override { ++lengthReports; }
};

// Gives each test a container with one native unit, a recorder in place of the real pings, and a
// view whose delegate is the event log. Tests drive the view and then compare the recorder, the
// log and the application's opened URLs.
class NativeAdViewTest : public testsupport::AuctionTest {
protected:
    void SetUp() override {
        AuctionTest::SetUp();
        Inventory unit;
        unit.id = kNativeViewUnit;
        unit.format = "native-ads";
        unit.metadata.assets = std::vector<JSON>{JSON::fromJsonValue(testsupport::parse(R"({"type":"title"})"))};
        installContainer({unit});
        recorder = RecordingAdController::install();
        // The application object is shared by all tests, so its URL state is cleared both here and
        // in TearDown; otherwise a URL opened by one test would show up in the next one's
        // openedURLs.
        platform::Application::shared()->resetURLHandling();
        view = NativeAdView::make({0, 0, 320, 300});
        events = std::make_shared<EventLog>();
        view->setDelegate(events);
    }
    void TearDown() override {
        platform::Application::shared()->resetURLHandling();
        AuctionTest::TearDown();
    }

    // Taps the view through its own recogniser, as a person would.
    void tap(platform::View& target, std::size_t recognizer = 0) {
        auto recognizers = target.gestureRecognizers();
        // ASSERT leaves only this helper, not the calling test. The default index 0 is the ad
        // view's own recogniser; a template adds its own at index 1.
        ASSERT_GT(recognizers.size(), recognizer);
        recognizers[recognizer]->fire();
    }

    std::shared_ptr<RecordingAdController> recorder;
    std::shared_ptr<NativeAdView> view;
    std::shared_ptr<EventLog> events;
};

// Of the four trackers two qualify: the one with method 2 is a script rather than an image, and
// the last has no URL. The video asset supplies the content's video markup.
constexpr const char* kTwoImpressions =
    R"({"ver":"1.2","assets":[{"id":1,"img":{"url":"https://i/icon","w":50,"h":50}},
        {"id":2,"img":{"url":"https://i/main","w":300,"h":200}},{"id":7,"video":{"vasttag":"<VAST/>"}}],
        "link":{"url":"https://ad.example/landing"},
        "eventtrackers":[{"event":1,"method":1,"url":"https://t/1?r={{REQUEST_ID}}"},
                         {"event":1,"method":2,"url":"https://t/js"},
                         {"event":1,"method":1,"url":"https://t/2"},{"event":1,"method":1}]})";

TEST_F(NativeAdViewTest, ALoadTellsTheDelegateAndPingsEveryImageImpressionTracker) {
    setCoreMarkup(kTwoImpressions);
    setCoreViewable("https://t/view?r={{REQUEST_ID}}");
    view->loadAd(kNativeViewUnit, AdRequest());
    // The answer to a load comes through the run loop, so the loop has to turn until the delegate
    // has heard something.
    ASSERT_TRUE(runUntil([&] { return !events->names.empty(); }));

    EXPECT_EQ(events->names, (std::vector<std::string>{"AD_LOADED"}));
    EXPECT_EQ(events->messages.front(), std::nullopt);
    ASSERT_TRUE(events->content);
    EXPECT_EQ(events->content->icon, (NativeAd::ImageMetadata{"https://i/icon", 50, 50}));
    EXPECT_EQ(events->content->main, (NativeAd::ImageMetadata{"https://i/main", 300, 200}));
    EXPECT_EQ(events->content->contentVideo, "<VAST/>");
    EXPECT_EQ(view->nativeAd(), nullptr) << "a loaded ad is not stored as the app's ad";

    const auto posted = coreRequests();
    ASSERT_EQ(posted.size(), 1u);
    // The request id is made during the load, so the test reads it from the posted body to know
    // what {{REQUEST_ID}} must have become in the pings.
    const std::string requestId(*posted[0].find("id")->ifString());
    // Order matters in this comparison: impression trackers in markup order, then the viewable URL
    // last.
    EXPECT_EQ(recorder->pings(), (std::vector<Ping>{{"https://t/1?r=" + requestId, AdTrackerType::rendered},
                                                    {"https://t/2", AdTrackerType::rendered},
                                                    {"https://t/view?r=" + requestId, AdTrackerType::viewable}}));
    // The macro is filled in for the ping alone; the view's stored URL still holds the
    // placeholder.
    EXPECT_EQ(view->viewable(), "https://t/view?r={{REQUEST_ID}}");
}

TEST_F(NativeAdViewTest, AFailedLoadTellsTheDelegateWithTheErrorsText) {
    // The load fails before any ad exists, so there is an event with a message but no ping.
    view->loadAd(999, AdRequest());
    ASSERT_TRUE(runUntil([&] { return !events->names.empty(); }));
    EXPECT_EQ(events->names, (std::vector<std::string>{"AD_FAILED_TO_LOAD"}));
    EXPECT_EQ(events->messages.front(), "Couldn't determine assets from metadata");
    EXPECT_TRUE(recorder->pings().empty());
}

TEST_F(NativeAdViewTest, SettingAnAdPingsItsTrackersEachTimeAndOnlyWhenItHasTrackers) {
    auto ad = adFrom(kTwoImpressions, "https://t/view");
    view->setNativeAd(ad);
    view->setNativeAd(ad);
    // Two qualifying impression trackers and the viewable URL make three pings; the view does not
    // remember that it already pinged this ad, so two assignments give six.
    EXPECT_EQ(recorder->pings().size(), 6u) << "three pings per assignment";

    recorder->clear();
    // This markup has no eventtrackers key at all. An empty list is different: there the viewable
    // URL is still pinged, as the case with 0 trackers in the thirty-two test shows.
    view->setNativeAd(adFrom(R"({"ver":"1.2"})", "https://t/view"));
    EXPECT_TRUE(recorder->pings().empty()) << "no trackers: not even the viewable URL";
    view->setNativeAd(nullptr);
    EXPECT_EQ(view->viewable(), "https://t/view") << "clearing the ad changes nothing else";
}

TEST_F(NativeAdViewTest, ATapPingsEveryNonEmptyClickTrackerAndOpensTheLinkOrHandsItOver) {
    const std::string withTrackers =
        R"({"ver":"1.2","eventtrackers":[],"link":{"url":"https://ad.example/landing",
            "clicktrackers":["","https://c/1?r={{REQUEST_ID}}","https://c/2"]}})";
    // With an empty tracker list and no viewable URL, setting the ad pings nothing, so the
    // recorder needs no clearing before the tap.
    view->setNativeAd(adFrom(withTrackers, std::nullopt, "R9"));
    tap(*view);
    EXPECT_EQ(events->names, (std::vector<std::string>{"AD_CLICKED"}));
    // The empty first entry is skipped, and {{REQUEST_ID}} becomes the ad's own id, R9.
    EXPECT_EQ(recorder->pings(), (std::vector<Ping>{{"https://c/1?r=R9", AdTrackerType::clicked},
                                                    {"https://c/2", AdTrackerType::clicked}}));
    auto opened = platform::Application::shared()->openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].absoluteString(), "https://ad.example/landing");

    // A link that cannot be opened but whose fallback can, with a click action: the action gets the fallback.
    platform::Application::shared()->resetURLHandling();
    recorder->clear();
    // The request id is passed as nullopt explicitly because adFrom would otherwise fill in "REQ",
    // and the click tracker would then be pinged.
    view->setNativeAd(adFrom(R"({"ver":"1.2","link":{"url":"market://details?id=x","fallback":"https://f.example/",
                                 "clicktrackers":["https://c/1"]}})",
                             std::nullopt, std::nullopt));
    std::vector<std::string> handed;
    view->setOnAdClickAction([&](const std::string& url) { handed.push_back(url); });
    tap(*view);
    EXPECT_EQ(handed, (std::vector<std::string>{"https://f.example/"}));
    // With a click action set, the URL goes to the action and the application opens nothing.
    EXPECT_TRUE(platform::Application::shared()->openedURLs().empty());
    EXPECT_TRUE(recorder->pings().empty()) << "no request id: no click ping";

    // Neither can be opened: the tap is still reported, nothing else happens.
    view->setNativeAd(adFrom(R"({"ver":"1.2","link":{"url":"market://details?id=x"}})"));
    tap(*view);
    // The click action is still set from the step before, so a count still at one shows that it
    // was not called without an openable URL.
    EXPECT_EQ(handed.size(), 1u);
    // Three taps in this test, three AD_CLICKED events, whether or not a link could be opened.
    EXPECT_EQ(events->names.size(), 3u);
}

// A native markup with count image impression trackers and count click trackers, each of its own URL on host.
std::string markupWithTrackers(std::size_t count, const std::string& host = "https://t") {
    std::string impressions;
    std::string clicks;
    for (std::size_t i = 0; i < count; ++i) {
        // No comma before the first entry, so the lists stay valid JSON. A count of 0 gives two
        // empty lists, with the eventtrackers key still present.
        const std::string separator = i == 0 ? "" : ",";
        impressions += separator + R"({"event":1,"method":1,"url":")" + host + "/imp?n=" + std::to_string(i) + R"("})";
        clicks += separator + "\"" + host + "/click?n=" + std::to_string(i) + "\"";
    }
    return R"({"ver":"1.2","link":{"url":"https://ad.example/landing","clicktrackers":[)" + clicks +
           R"(]},"eventtrackers":[)" + impressions + "]}";
}

TEST_F(NativeAdViewTest, EachKindOfTrackerIsPingedAtMostThirtyTwoTimesPerAdAndPerTap) {
    const struct {
        std::size_t trackers;
        // The cases sit on both sides of the limit: 32 trackers are all pinged, while of 33 the
        // last, n=32, is left out.
        std::size_t pinged;
    } cases[] = {{0, 0}, {1, 1}, {32, 32}, {33, 32}, {1000, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trackers);
        recorder->clear();
        view->setNativeAd(adFrom(markupWithTrackers(c.trackers), "https://t/view"));
        std::vector<Ping> expected;
        // The first trackers in markup order are the ones kept, so n runs from 0 to pinged - 1.
        for (std::size_t i = 0; i < c.pinged; ++i)
            expected.push_back({"https://t/imp?n=" + std::to_string(i), AdTrackerType::rendered});
        // The viewable URL does not count towards the limit: 1000 trackers give 32 impression
        // pings and this one, 33 in all.
        expected.push_back({"https://t/view", AdTrackerType::viewable});
        EXPECT_EQ(recorder->pings(), expected);

        // Clearing here separates the pings of the assignment from those of the tap, which has a
        // limit of its own.
        recorder->clear();
        tap(*view);
        expected.clear();
        for (std::size_t i = 0; i < c.pinged; ++i)
            expected.push_back({"https://t/click?n=" + std::to_string(i), AdTrackerType::clicked});
        EXPECT_EQ(recorder->pings(), expected);
    }
}

TEST_F(NativeAdViewTest, PingsGoThroughTheTrackingLanesAndTheirLinesReachTheConsole) {
    // The kit's own controller: every ping waits in the lane of its host and is sent from the lanes' worker.
    // Nothing listens on the loopback's HTTPS port, so each ends at once with its failure line.
    AdController::setShared(std::make_shared<AdController>());
    // A requester made for this test keeps its finished and dropped counts free of pings from
    // elsewhere.
    auto lanes = std::make_shared<TrackingRequester>();
    TrackingRequester::setShared(lanes);
    // The capture has to start before the ad is set, since the pings are sent from a worker and
    // their lines may come at any moment after that.
    platform::Console::Capture console;
    view->setNativeAd(adFrom(markupWithTrackers(100, "https://127.0.0.1"), "https://127.0.0.1/view"));
    auto pingLines = [&] {
        std::vector<std::string> lines;
        for (const auto& line : console.lines()) {
            if (line.find("Perform ") != std::string::npos) lines.push_back(line);
        }
        return lines;
    };
    // Of 100 trackers 32 are pinged, plus the viewable URL: 33. The wait covers both the count and
    // the lines because one may be ahead of the other. EXPECT lets the test go on after a timeout,
    // so the shared requester is still replaced at the end.
    EXPECT_TRUE(runUntil([&] { return lanes->finishedCount() == 33 && pingLines().size() == 33; }));
    std::size_t rendered = 0;
    for (const auto& line : pingLines()) {
        // The comparison adds 1 or 0, which counts the rendered lines; the one line left over must
        // be the viewable one.
        rendered += line.starts_with("[OrbelanUniversalSDK] Perform rendered Tracker failed: ");
        EXPECT_TRUE(line.starts_with("[OrbelanUniversalSDK] Perform rendered Tracker failed: ") ||
                    line.starts_with("[OrbelanUniversalSDK] Perform viewable Tracker failed: "))
            << line;
    }
    EXPECT_EQ(rendered, 32u);
    // All 33 pings share one host and so wait in one lane, which must hold them without dropping
    // any.
    EXPECT_EQ(lanes->droppedCount(), 0u);
    // Lets go of this test's requester so that later tests do not send through it.
    TrackingRequester::setShared(nullptr);
}

TEST_F(NativeAdViewTest, CornerRadiusTogglesClippingAndTheBorderReachesTheLayer) {
    // The zero comes between two positive radii to show that clipping is switched off again and
    // can then come back on.
    for (double radius : {8.0, 0.0, 3.5}) {
        view->setCornerRadius(radius);
        EXPECT_EQ(view->cornerRadius(), radius);
        EXPECT_EQ(view->layer()->masksToBounds(), radius > 0) << radius;
    }
    view->setBorderWidth(2);
    view->setBorderColor(platform::Color::blackColor());
    EXPECT_EQ(view->layer()->borderWidth(), 2);
    EXPECT_EQ(view->layer()->borderColor(), platform::Color::blackColor());
    view->setBorderColor(std::nullopt);
    EXPECT_FALSE(view->borderColor());
}

TEST_F(NativeAdViewTest, OutletsAreHeldWeaklyAndTheMediaViewsLengthReachesTheDelegate) {
    auto title = std::make_shared<platform::Label>();
    // Setting an outlet also puts the label into the view's hierarchy, which the superview check
    // shows.
    view->setLabel(NativeAdView::LabelOutlet::title, title);
    EXPECT_EQ(title->superview(), view);
    EXPECT_EQ(view->label(NativeAdView::LabelOutlet::title), title);

    auto media = AdMediaView::make();
    view->attachMediaView(media);
    // Calling the callback directly plays the part of the media view reporting its length, without
    // any video.
    media->onDuration()(12.5);
    EXPECT_EQ(media->duration(), 12.5);
    // A value that is not a double clears the length instead of keeping 12.5, and the delegate is
    // told all the same.
    view->didPlayedVideoSucess(std::any(std::string("not a number")));
    EXPECT_EQ(media->duration(), std::nullopt);
    view->didPlayedVideoSucess(std::any(30.0));
    EXPECT_EQ(media->duration(), 30.0);
    // One report for each of the three notices: 12.5, the string and 30.0.
    EXPECT_EQ(events->lengthReports, 3);

    // The media view's callback does not keep the ad view alive.
    std::weak_ptr<NativeAdView> weak = view;
    // The media view is taken out of the hierarchy first, so that what remains between the two is
    // the callback alone.
    media->removeFromSuperview();
    view.reset();
    EXPECT_TRUE(weak.expired());
    // The callback outlives the ad view and must then do nothing; the report count staying at 3
    // shows it.
    media->onDuration()(1.0);
    EXPECT_EQ(events->lengthReports, 3);
}

TEST_F(NativeAdViewTest, NeitherItsRecognisersNorALoadInFlightKeepAViewAlive) {
    // The view's own tap recogniser, kept by someone else, neither keeps it nor reaches it once it is gone.
    auto recognizer = view->gestureRecognizers().front();
    std::weak_ptr<NativeAdView> weak = view;
    view.reset();
    EXPECT_TRUE(weak.expired());
    // Firing must be harmless with the view gone. The empty event log checked at the end covers
    // this tap too.
    recognizer->fire();

    // A load in flight: its answer finds no view.
    setCoreMarkup(kTwoImpressions);
    auto loading = NativeAdView::make();
    loading->setDelegate(events);
    loading->loadAd(kNativeViewUnit, AdRequest());
    weak = loading;
    loading.reset();
    EXPECT_TRUE(weak.expired());
    // Waits until the request has really gone out, so that an answer can come back for a view that
    // no longer exists.
    ASSERT_TRUE(runUntil([&] { return !coreRequests().empty(); }));
    // The condition never holds, so the loop runs for the full 100 ms and gives the answer time to
    // arrive. Without this the final checks for no events and no pings could pass simply by being
    // early.
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));

    // The template's recogniser on its content view keeps neither.
    auto templated = NativeAdTemplateView::make({0, 0, 320, 320});
    std::weak_ptr<NativeAdTemplateView> weakTemplate = templated;
    std::weak_ptr<NativeAdView> weakContent = templated->contentView();
    // The ad view's own recogniser comes first and the template's is added after it, so back() is
    // the template's.
    auto templateRecognizer = templated->contentView()->gestureRecognizers().back();
    templated.reset();
    EXPECT_TRUE(weakTemplate.expired());
    EXPECT_TRUE(weakContent.expired());
    platform::Console::Capture console;
    templateRecognizer->fire();
    // A template still alive would have printed its line on this tap.
    EXPECT_TRUE(console.lines().empty());

    EXPECT_TRUE(events->names.empty());
    EXPECT_TRUE(recorder->pings().empty());
}

TEST_F(NativeAdViewTest, TheTemplateAlwaysShowsTheMediumLayout) {
    auto templated = NativeAdTemplateView::make({0, 0, 360, 320}, "Article");
    EXPECT_EQ(templated->templateName(), "Article");
    // The name is kept as given, but it does not choose the layout: "Article" still gives medium.
    EXPECT_EQ(templated->templateType(), NativeAdTemplateView::TemplateType::medium);
    auto content = templated->contentView();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->superview(), templated);
    EXPECT_EQ(content->frame().width, 360);
    EXPECT_NE(content->iconImage(), nullptr);
    EXPECT_NE(content->mediaView(), nullptr);

    // The content keeps to the template's width as the template is resized, and only to its width.
    for (double width : {500.0, 200.0}) {
        templated->setFrame({0, 0, width, 400});
        // Width follows the template to 500 and then 200; the height stays at the original 320
        // although the template is now 400 high.
        EXPECT_EQ(content->frame(), (platform::Rect{0, 0, width, 320}));
    }
    templated->setFrame({0, 0, 360, 320});

    // Its own recogniser reports the tap to the ad view's delegate; the template's prints a line.
    content->setDelegate(events);
    // Index 0 is the ad view's recogniser and index 1 the template's; the two taps below rely on
    // this order.
    ASSERT_EQ(content->gestureRecognizers().size(), 2u);
    tap(*content, 0);
    EXPECT_EQ(events->names, (std::vector<std::string>{"AD_CLICKED"}));
    platform::Console::Capture console;
    tap(*content, 1);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Tets"}));

    // Loading again replaces the content view.
    templated->loadTemplate();
    // The test still holds the old content view, so the two can be compared, and its lost
    // superview shows that it was removed rather than covered.
    EXPECT_NE(templated->contentView(), content);
    EXPECT_EQ(content->superview(), nullptr);
    EXPECT_EQ(templated->subviews().size(), 1u);

    EXPECT_EQ(NativeAdTemplateView::templateType("Article"), NativeAdTemplateView::TemplateType::article);
    // Names match by exact case; one that does not match gives nullopt, not a default type.
    EXPECT_EQ(NativeAdTemplateView::templateType("article"), std::nullopt);
}

TEST_F(NativeAdViewTest, TheAdsOwnClickOffersOneURLAndPingsOnlyTheFirstTracker) {
    const struct {
        const char* what;
        const char* link;
        bool answer;
        // What the callback is offered: the link, else the fallback, else nullopt when neither can
        // be opened.
        std::optional<std::string> offered;
        std::vector<std::string> opened;
    } cases[] = {
        {"openable link, accepted",
         R"({"url":"https://a/","clicktrackers":["https://c/1","https://c/2"]})",
         true,
         "https://a/",
         {"https://a/"}},
        {"openable link, refused", R"({"url":"https://a/","clicktrackers":["https://c/1"]})", false, "https://a/", {}},
        {"fallback",
         R"({"url":"not a url","fallback":"https://f/","clicktrackers":["https://c/1"]})",
         true,
         "https://f/",
         {"https://f/"}},
        {"nothing openable", R"({"url":"not a url","clicktrackers":["https://c/1"]})", true, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Application::shared()->resetURLHandling();
        recorder->clear();
        auto ad = adFrom(std::string(R"({"ver":"1.2","link":)") + c.link + "}", std::nullopt, "R1");
        std::vector<std::optional<std::string>> offers;
        // The callback runs once in every case, even with no URL to offer, and its answer decides
        // whether the application opens the URL. Accepting nullopt opens nothing.
        ad->performAdClicked([&](const std::optional<platform::URL>& url) {
            offers.push_back(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt);
            return c.answer;
        });
        EXPECT_EQ(offers, (std::vector<std::optional<std::string>>{c.offered}));
        // The ping does not depend on the outcome: it is sent when the callback refuses and when
        // nothing can be opened. The first case lists two trackers, and c/2 is never pinged.
        EXPECT_EQ(recorder->pings(), (std::vector<Ping>{{"https://c/1", AdTrackerType::clicked}}));
        std::vector<std::string> opened;
        for (const auto& url : platform::Application::shared()->openedURLs()) opened.push_back(url.absoluteString());
        EXPECT_EQ(opened, c.opened);
    }
}

TEST_F(NativeAdViewTest, ADelegateThatLetsGoOfItselfIsKeptForTheRestOfEachCallback) {
    // Writes what it heard after the view has let go of it; its own allocation, so that its memory goes then.
    struct LetsGoOfItself : NativeAdViewDelegate {
        // The list is shared with the test, so what was heard can still be read after the delegate
        // is destroyed.
        explicit LetsGoOfItself(std::shared_ptr<std::vector<std::string>> heard) : heard(std::move(heard)) {}
        void onNativeAdViewEvent(NativeAdView& view, const NativeAdView::NativeAdEvent& event) override {
            // This drops the view's reference while the callback is running. The next statement
            // reads a member, so the view must hold the delegate until the callback returns.
            view.setDelegate(nullptr);
            heard->push_back(event.data().name);
        }
        void onNativeViewDidAdVideoLoadedSucess(NativeAdView& view) override {
            view.setDelegate(nullptr);
            heard->push_back("length");
        }
        std::shared_ptr<std::vector<std::string>> heard;
    };
    auto media = AdMediaView::make();
    view->attachMediaView(media);
    const struct {
        const char* what;
        std::function<void()> trigger;
        const char* heard;
    } cases[] = {
        {"tap", [&] { tap(*view); }, "AD_CLICKED"},
        {"failed load", [&] { view->loadAd(999, AdRequest()); }, "AD_FAILED_TO_LOAD"},
        {"the media view's length", [&] { media->onDuration()(3.0); }, "length"},
        {"a length notice", [&] { view->didPlayedVideoSucess(std::any(3.0)); }, "length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto heard = std::make_shared<std::vector<std::string>>();
        // The temporary pointer is gone after this statement, which leaves the view as the sole
        // owner. With make_shared a weak reference could keep the memory allocated after the
        // object's end; a separate new gives it back at once.
        view->setDelegate(std::shared_ptr<LetsGoOfItself>(new LetsGoOfItself(heard)));
        // No run loop turns before the checks, so every trigger, the failed load included, has to
        // reach the delegate before it returns.
        c.trigger();
        EXPECT_EQ(*heard, std::vector<std::string>{c.heard});
        EXPECT_EQ(view->delegate(), nullptr);
    }
}

}  // namespace
}  // namespace orbelan
