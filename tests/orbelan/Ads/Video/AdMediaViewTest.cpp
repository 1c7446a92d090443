// The ad media view: parse, first media file, start tracking, the one-second quartile clock, completion on
// the view's own item, muting at each start, the strip's visibility and the view's lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Video/AdMediaView.h"
#include "orbelan/Ads/Video/MediaFixture.h"
#include "orbelan/Ads/Video/PlayBackView.h"
#include "orbelan/VAST/TrackingRequester.h"
#include "orbelan/VAST/VastTracker.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerLayer.h"
#include "platform/system/Console.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace orbelan {
namespace {

// The tests rely on what this document yields: ad id "ad-1", a stated length of 20 s, no error
// URL, and exactly impression, start and mute when it starts.
const std::string kPlayable = mediatest::inlineDocument(mediatest::mediaFile("https://cdn.test/ad.mp4"));

// std::count returns a signed difference; the cast lets the tests compare with unsigned literals
// such as 1u without a sign mismatch.
std::size_t count(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// A test assigns a document, gives the player's item a length with loadMedia, moves time on with
// play and reads the URLs with fired. Each call of fired hands over only what went out since the
// call before, so a list left unread turns up in the next expectation.
class AdMediaViewTest : public mediatest::MediaTest {
protected:
    // Assigns document and waits for its parse to be handled.
    void assign(const std::string& document) {
        // A changed tracker, not merely a present one, marks the parse as handled, so this also
        // works for a second document on the same view. An ad that cannot play still brings a new
        // tracker.
        const auto before = view->vastTracker();
        view->setVideo(document);
        // A fatal assertion returns only from assign, not from the test that called it: after a
        // timeout the test carries on with the old tracker.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return view->vastTracker() != before; },
                                                       std::chrono::seconds(10)));
    }
    // A new view in place of the last one, recording its lengths afresh.
    void replaceView() {
        view = AdMediaView::make();
        durations.clear();
        // The hook has to be set before assign, because the length is reported while the ad
        // starts. The view the fixture begins with has no such hook until a test sets one.
        view->setOnDuration([this](std::optional<double> length) { durations.push_back(length); });
    }
    // The media's length becomes known, as the player's media pipeline would report it.
    void loadMedia(double seconds) { view->contentPlayer()->currentItem()->setDuration(seconds); }

    std::shared_ptr<AdMediaView> view = AdMediaView::make({0, 0, 320, 180});
    std::vector<std::optional<double>> durations;
};

TEST_F(AdMediaViewTest, TheQuartileClockHandsTheTrackerOnlyTheBoundariesPassed) {
    assign(kPlayable);
    // Reading the list here also empties it, so the steps below see only what the clock fires.
    EXPECT_EQ(fired(), (std::vector<std::string>{"impression", "start", "mute"}));
    // With 20 s the quartile boundaries fall at 5, 10 and 15 s, and the end at 20 s.
    loadMedia(20);
    auto& tracker = *view->vastTracker();
    // The last time a tick handed over: each tick from 5 s hands 5.0, from 10 s 5.0 then 10.0, from 15 s
    // 5.0, 10.0 then 15.0.
    const struct {
        // Seconds since the start of the ad, not since the previous step.
        int second;
        double last;
        // Only what is new since the previous step, so an empty list means that no quartile was
        // repeated.
        std::vector<std::string> fires;
    } steps[] = {{4, 0, {}},   {5, 5, {"firstQuartile"}},   {9, 5, {}},  {10, 10, {"midpoint"}},
                 {14, 10, {}}, {15, 15, {"thirdQuartile"}}, {19, 15, {}}};
    int at = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.second);
        // play takes a span, so the absolute seconds become differences: 4, 1, 4, 1, 4, 1 and 4 s,
        // which add up to 19.
        play(step.second - at);
        at = step.second;
        // The tracker's time stands at the last boundary, not at the player's position: at 9 s it
        // is still 5, and at 4 s still 0.
        EXPECT_EQ(tracker.currentTime(), step.last);
        EXPECT_EQ(fired(), step.fires);
    }
    // The twentieth second brings the item to its end, and complete is the only URL that follows.
    play(1);
    EXPECT_EQ(fired(), (std::vector<std::string>{"complete"}));
    // Running on past the end must not fire complete again.
    play(10);
    EXPECT_TRUE(fired().empty());
}

TEST_F(AdMediaViewTest, AnIndefiniteLengthReportsNoProgress) {
    assign(kPlayable);
    // Discards the URLs of the start, so that the final check covers only the sixty seconds of
    // play.
    fired();
    // A quarter of infinity is still infinite, so there is no boundary that a tick could pass,
    // even though the document itself states 20 s.
    loadMedia(std::numeric_limits<double>::infinity());
    play(60);
    EXPECT_EQ(view->vastTracker()->currentTime(), 0);
    EXPECT_TRUE(fired().empty());
}

TEST_F(AdMediaViewTest, EveryStartIsMutedButOnlyTheFirstFiresMute) {
    view->setOnDuration([this](std::optional<double> length) { durations.push_back(length); });
    assign(kPlayable);
    auto strip = view->playBackView();
    EXPECT_TRUE(view->contentPlayer()->isMuted());
    EXPECT_EQ(strip->audioButton()->currentImage()->name, "ic-no-audio");
    // fired empties the whole list, so this one call also clears the first start's impression and
    // start before the second assign.
    EXPECT_EQ(count(fired(), "mute"), 1u);

    assign(kPlayable);
    EXPECT_TRUE(view->contentPlayer()->isMuted()) << "a second start does not turn the sound on";
    // Kept in a variable because three counts are taken from it; a second call of fired would
    // return an empty list and make the counts meaningless.
    const auto second = fired();
    EXPECT_EQ(count(second, "mute") + count(second, "unmute"), 0u);
    EXPECT_EQ(count(second, "start"), 1u);
    // One entry for each start: the hook outlives the first ad and reports the second one's length
    // as well.
    EXPECT_EQ(durations, (std::vector<std::optional<double>>{20.0, 20.0}));
    EXPECT_EQ(view->vastId(), "ad-1");
}

TEST_F(AdMediaViewTest, AnAdWithoutAPlayableHttpMediaFileIsSkipped) {
    const struct {
        const char* what;
        std::string document;
    } cases[] = {
        {"no media file", mediatest::inlineDocument("")},
        {"a file: URL", mediatest::inlineDocument(mediatest::mediaFile("file:///etc/passwd"))},
        {"a data: URL", mediatest::inlineDocument(mediatest::mediaFile("data:video/mp4;base64,AAAA"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh view for each case, so that no item, length or tracker from the previous one can
        // satisfy the checks.
        replaceView();
        EXPECT_EQ(view->currentTime(), std::nullopt);
        assign(c.document);
        EXPECT_EQ(view->contentPlayer()->currentItem(), nullptr);
        EXPECT_EQ(view->currentTime(), std::nullopt);
        EXPECT_TRUE(durations.empty());
        // These documents carry no error URL, so nothing at all goes out; the test with error URLs
        // below covers the reporting.
        EXPECT_TRUE(fired().empty()) << "no impression, start or mute";
        // The tracker exists, as assign waited for it, but it has been given no creative to track.
        EXPECT_EQ(view->vastTracker()->currentTrackingCreative(), nullptr);
    }
}

TEST_F(AdMediaViewTest, TheLinearCreativeThatPlaysNeedNotStandFirst) {
    // kPlayable with creatives put ahead of its linear one, whose own start tag may be rewritten.
    auto withAhead = [](const std::string& ahead, const std::string& linearTag = "<Creative>") {
        std::string document = kPlayable;
        const std::string creatives = "<Creatives><Creative>";
        // Replaces the opening tags of the copied document, putting the extra creatives between
        // them. The searched text must match the fixture exactly: if find misses, it returns npos
        // and replace throws std::out_of_range.
        document.replace(document.find(creatives), creatives.size(), "<Creatives>" + ahead + linearTag);
        return document;
    };
    const struct {
        const char* what;
        std::string document;
    } cases[] = {
        {"a companion first",
         withAhead("<Creative><CompanionAds><Companion width=\"300\" height=\"250\"/></CompanionAds></Creative>")},
        {"an overlay first",
         withAhead("<Creative><NonLinearAds><NonLinear width=\"300\" height=\"50\"/></NonLinearAds></Creative>")},
        {"a later sequence first",
         withAhead("<Creative sequence=\"2\"><Linear><Duration>00:00:30</Duration><MediaFiles>" +
                       mediatest::mediaFile("https://cdn.test/later.mp4") + "</MediaFiles></Linear></Creative>",
                   "<Creative sequence=\"1\">")},
    };
    // In the last case both creatives are linear and playable, and the one numbered 2 stands first
    // with 30 s. Expecting ad.mp4 and 20 s shows that the sequence number outranks the position in
    // the document.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        replaceView();
        assign(c.document);
        ASSERT_NE(view->contentPlayer()->currentItem(), nullptr);
        EXPECT_EQ(view->contentPlayer()->currentItem()->url().absoluteString(), "https://cdn.test/ad.mp4");
        EXPECT_EQ(durations, (std::vector<std::optional<double>>{20.0}));
        EXPECT_EQ(fired(), (std::vector<std::string>{"impression", "start", "mute"}));
    }
}

TEST_F(AdMediaViewTest, AnAdWithNothingPlayableFiresItsErrorURLsWithTheUnsupportedMediaCode) {
    // As a wrapper chain leaves it: the wrapper's error URL beside the wrapped ad's.
    std::string document = mediatest::inlineDocument(mediatest::mediaFile("file:///etc/passwd"));
    const std::string errors =
        "<Error>http://127.0.0.1:1/wrapper-error?c=[ERRORCODE]</Error>"
        "<Error>http://127.0.0.1:1/error?c=[ERRORCODE]</Error>";
    // Puts both URLs just ahead of the impression, inside the ad. Their order counts, as the
    // expectation below wants the wrapper's fired first.
    document.insert(document.find("<Impression>"), errors);
    assign(document);
    EXPECT_EQ(view->contentPlayer()->currentItem(), nullptr);
    // The [ERRORCODE] macro has become 403 in both URLs, and the exact list also rules out an
    // impression or a start.
    EXPECT_EQ(fired(), (std::vector<std::string>{"wrapper-error?c=403", "error?c=403"}));
}

// An inline ad whose error, impression, start and mute URLs are pings on server named after name; its
// linear creative lasts seconds (10 to 59) and plays https://cdn.test/<name>.mp4, or has no media file.
std::string pingingAd(const testing::TestHTTPServer& server, const std::string& name, const std::string& attributes,
                      int seconds, bool media = true) {
    // Gives paths such as /p/start-a. The /p/ prefix is what the test below uses to tell pings
    // from document fetches.
    const auto ping = [&](const std::string& what) { return server.url("/p/" + what + "-" + name); };
    // attributes is pasted right behind "<Ad", so it must bring its own leading space. seconds is
    // pasted behind "00:00:" without padding, hence the two-digit range.
    return "<Ad" + attributes + "><InLine><AdSystem>t</AdSystem><AdTitle>t</AdTitle><Error>" + ping("err") +
           "?code=[ERRORCODE]</Error><Impression>" + ping("imp") +
           "</Impression><Creatives><Creative><Linear><Duration>00:00:" + std::to_string(seconds) +
           "</Duration><TrackingEvents><Tracking event=\"start\">" + ping("start") +
           "</Tracking><Tracking event=\"mute\">" + ping("mute") + "</Tracking></TrackingEvents><MediaFiles>" +
           (media ? mediatest::mediaFile("https://cdn.test/" + name + ".mp4") : "") +
           "</MediaFiles></Linear></Creative></Creatives></InLine></Ad>";
}

TEST_F(AdMediaViewTest, OfSeveralAdsOnlyTheFirstPlayableInPlayOrderPlaysAndPings) {
    // Every ping reaches a loopback server that counts them: one of an ad that did not play is a fault.
    testing::TestHTTPServer server;
    ASSERT_TRUE(server.start());
    const auto vast = [](const std::string& ads) { return "<VAST version=\"4.0\">" + ads + "</VAST>"; };
    // A wrapper "w" that allows several ads, over the document served at path; its impression, error and
    // start are pings too.
    const auto wrapperOver = [&](const std::string& path) {
        return vast("<Ad id=\"w\"><Wrapper allowMultipleAds=\"true\"><AdSystem>w</AdSystem><VASTAdTagURI>" +
                    server.url(path) + "</VASTAdTagURI><Error>" + server.url("/p/err-w") +
                    "?code=[ERRORCODE]</Error><Impression>" + server.url("/p/imp-w") +
                    "</Impression><Creatives><Creative><Linear><TrackingEvents><Tracking event=\"start\">" +
                    server.url("/p/start-w") + "</Tracking></TrackingEvents></Linear></Creative></Creatives>" +
                    "</Wrapper></Ad>");
    };
    // The two ads differ in length, 10 s against 20 s, so the reported length also tells which of
    // them played.
    server.route("GET", "/two",
                 testing::ScriptedResponse::text(
                     vast(pingingAd(server, "a", " id=\"a\"", 10) + pingingAd(server, "b", " id=\"b\"", 20))));
    server.route("GET", "/two-in-a-pod",
                 testing::ScriptedResponse::text(vast(pingingAd(server, "a", " id=\"a\" sequence=\"1\"", 10) +
                                                      pingingAd(server, "b", " id=\"b\" sequence=\"2\"", 20))));
    // Ads without ids of their own take the wrapper's, so both are "w".
    server.route("GET", "/pod",
                 testing::ScriptedResponse::text(vast(pingingAd(server, "bare", " sequence=\"1\"", 10, false) +
                                                      pingingAd(server, "second", " sequence=\"2\"", 20))));
    const struct {
        const char* what;
        std::string document;
        std::string media;  // the item that plays
        std::string vastId;
        double length;
        // Compared after sorting, so the order in which requests arrive at the server does not
        // matter.
        std::vector<std::string> pings;  // sorted
    } cases[] = {
        {"a wrapper that allows several, over two ads",
         wrapperOver("/two"),
         "https://cdn.test/a.mp4",
         "a",
         10,
         {"/p/imp-a", "/p/imp-w", "/p/mute-a", "/p/start-a", "/p/start-w"}},
        {"a wrapper that allows several, over a pod of two",
         wrapperOver("/two-in-a-pod"),
         "https://cdn.test/a.mp4",
         "a",
         10,
         {"/p/imp-a", "/p/imp-w", "/p/mute-a", "/p/start-a", "/p/start-w"}},
        {"a pod of two, the second in the document first",
         vast(pingingAd(server, "b", " id=\"b\" sequence=\"2\"", 20) +
              pingingAd(server, "a", " id=\"a\" sequence=\"1\"", 10)),
         "https://cdn.test/a.mp4",
         "a",
         10,
         {"/p/imp-a", "/p/mute-a", "/p/start-a"}},
        {"an ad without media, then a playable one",
         vast(pingingAd(server, "bare", " id=\"bare\"", 10, false) + pingingAd(server, "a", " id=\"a\"", 20)),
         "https://cdn.test/a.mp4",
         "a",
         20,
         {"/p/err-bare?code=403", "/p/imp-a", "/p/mute-a", "/p/start-a"}},
        {"a wrapper over a pod without ids, its first ad without media",
         wrapperOver("/pod"),
         "https://cdn.test/second.mp4",
         "w",
         20,
         // The ad that cannot play carries the wrapper's error URL beside its own.
         {"/p/err-bare?code=403", "/p/err-w?code=403", "/p/imp-second", "/p/imp-w", "/p/mute-second", "/p/start-second",
          "/p/start-w"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        replaceView();
        // The server's request list grows across all cases; this index marks where the current
        // case begins.
        const auto before = server.requests().size();
        assign(c.document);
        // Every ping fired has reached the server once the requester has none left.
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [] { return TrackingRequester::shared()->unfinishedCount() == 0; }, std::chrono::seconds(10)));
        std::vector<std::string> pings;
        const auto requests = server.requests();
        for (auto i = before; i < requests.size(); ++i) {
            // Leaves out the fetches of wrapped documents, such as /two, which reach the same
            // server.
            if (!requests[i].path.starts_with("/p/")) continue;
            // The query is kept so that the error code is checked too, as in /p/err-bare?code=403.
            pings.push_back(requests[i].path + (requests[i].query.empty() ? "" : "?" + requests[i].query));
        }
        std::sort(pings.begin(), pings.end());
        // Comparing whole lists catches a ping sent twice and one from an ad that did not play, as
        // well as a missing one.
        EXPECT_EQ(pings, c.pings);
        ASSERT_NE(view->contentPlayer()->currentItem(), nullptr);
        EXPECT_EQ(view->contentPlayer()->currentItem()->url().absoluteString(), c.media);
        EXPECT_EQ(view->vastId(), c.vastId);
        EXPECT_EQ(durations, (std::vector<std::optional<double>>{c.length}));
    }
}

TEST_F(AdMediaViewTest, AnotherPlayersEndNeverCompletesTheAd) {
    assign(kPlayable);
    loadMedia(20);
    // The host's own video, playing beside the ad, ends after the ad's third quartile.
    auto content = platform::Player::make();
    content->replaceCurrentItem(platform::PlayerItem::make(*platform::URL::parse("https://host.test/episode.mp4")));
    // 17 s lies between the ad's third quartile at 15 s and its end at 20 s, so the other video's
    // end comes at a moment when only complete is still due.
    content->currentItem()->setDuration(17);
    content->play();
    play(19);
    // Makes sure the other player really reached its end; without that, the missing complete below
    // would prove nothing.
    EXPECT_EQ(content->rate(), 0) << "the host's video has ended";
    auto seen = fired();
    EXPECT_EQ(count(seen, "thirdQuartile"), 1u);
    EXPECT_EQ(count(seen, "complete"), 0u);
    EXPECT_FALSE(view->playBackView()->isVideoFinished());

    // Nor does an end posted for no item at all.
    platform::NotificationCenter::defaultCenter().post(platform::playerItemDidPlayToEndTimeNotification);
    // Lets any handler queued by the post run before the check that nothing was fired.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(fired().empty());

    // 19 s plus this one reach the ad's own end at 20 s, which does complete it.
    play(1);
    EXPECT_EQ(fired(), (std::vector<std::string>{"complete"}));
    EXPECT_TRUE(view->playBackView()->isVideoFinished());
}

TEST_F(AdMediaViewTest, TheStripShowsAsTheHostAsksUntilTheNextAd) {
    auto strip = view->playBackView();
    EXPECT_FALSE(strip->contentView()->isHidden());
    // The rows run in order on one view and build on each other: the second undoes the first, and
    // the fourth hides the label that the third left visible. Reordering them changes the expected
    // values.
    const struct {
        const char* what;
        void (AdMediaView::*set)(bool);
        bool value;
        bool stripHidden, labelHidden, buttonsHidden;
    } cases[] = {
        {"playback off", &AdMediaView::setShowPlayBack, false, true, false, false},
        {"playback on", &AdMediaView::setShowPlayBack, true, false, false, false},
        {"only the remaining time", &AdMediaView::setShowOnlyRemainingTime, true, false, false, true},
        {"not only the remaining time", &AdMediaView::setShowOnlyRemainingTime, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ((*view).*c.set)(c.value);
        EXPECT_EQ(strip->isHidden(), c.stripHidden);
        EXPECT_EQ(strip->timeRemainingLabel()->isHidden(), c.labelHidden);
        EXPECT_EQ(strip->playPauseButton()->isHidden(), c.buttonsHidden);
        EXPECT_EQ(strip->audioButton()->isHidden(), c.buttonsHidden);
    }
    // Hidden by hand, so that the check after assign can tell that starting an ad shows the layer
    // again.
    view->playerLayer()->setHidden(true);
    assign(kPlayable);
    EXPECT_FALSE(strip->isHidden());
    EXPECT_FALSE(view->playerLayer()->isHidden());

    view->setFrame({0, 0, 400, 300});
    view->layoutIfNeeded();
    EXPECT_EQ(view->playerLayer()->frame(), (platform::Rect{0, 0, 400, 300}));
    // The strip keeps to the bottom edge at full width: 300 less its height of 44 gives y = 256.
    EXPECT_EQ(strip->frame(), (platform::Rect{0, 256, 400, 44}));
}

TEST_F(AdMediaViewTest, AParseErrorIsPrintedAndChangesNothing) {
    // An ad is put in place first, so that there is an item the failed parse could wrongly
    // replace.
    assign(kPlayable);
    const auto item = view->contentPlayer()->currentItem();
    // Has to exist before setVideo, so that the printed line is caught.
    platform::Console::Capture console;
    view->setVideo("<VAST version=\"4.0\"><Ad");
    // Waits for the console line instead of using assign, which would look for a new tracker.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !console.lines().empty(); }, std::chrono::seconds(10)));
    // The line says what went wrong, not only which case it was, and where the XML reader stopped.
    EXPECT_EQ(console.lines().front(),
              "Error parser data vast: unableToParseDocument(line: 1, message: \"unclosed token\"): the XML reader "
              "could not read the document to its end");
    EXPECT_EQ(view->contentPlayer()->currentItem(), item);
}

TEST_F(AdMediaViewTest, DroppingTheViewFreesItAndItsPlayerEvenWhilePlayingOrParsing) {
    assign(kPlayable);
    loadMedia(20);
    play(3);
    std::weak_ptr<AdMediaView> weakView = view;
    std::weak_ptr<platform::Player> weakPlayer = view->contentPlayer();
    std::weak_ptr<PlayBackView> weakStrip = view->playBackView();
    // The fixture held the last strong reference. Expiry straight after this shows that no clock,
    // observer or closure keeps the view, its player or its strip alive. From here on view is
    // null, so assign and loadMedia must not be called.
    view.reset();
    EXPECT_TRUE(weakView.expired());
    EXPECT_TRUE(weakPlayer.expired());
    EXPECT_TRUE(weakStrip.expired());
    // 3 s were played before, so another 30 go well past the ad's end at 20 s.
    play(30);
    EXPECT_EQ(count(fired(), "complete"), 0u);

    // A parse still running when the view goes away completes into nothing.
    auto parsing = AdMediaView::make();
    parsing->setVideo(kPlayable);
    weakView = parsing;
    // The run loop has not been run since setVideo, so the parse's result cannot have been handled
    // there yet.
    parsing.reset();
    EXPECT_TRUE(weakView.expired());
    // The condition is never true, so the loop runs for the full 200 ms and gives the parse time
    // to finish and report back.
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(fired().empty());
}

TEST_F(AdMediaViewTest, AHookThatClearsItselfIsKeptForTheRestOfItsCall) {
    // Each hook reaches what it writes to only through its own captures, which clearing the hook frees.
    auto heard = std::make_shared<std::vector<std::string>>();
    auto strip = view->playBackView();
    auto clearStripHook = [&] {
        // The strip is captured as a raw pointer because it stores this closure; a shared pointer
        // would make it own itself. After the hook is set to null, reading heard still needs the
        // closure's captures, so the caller must keep the closure alive until it returns.
        strip->setPauseAutoHidePlayBackClosure([strip = strip.get(), heard] {
            strip->setPauseAutoHidePlayBackClosure(nullptr);
            heard->push_back("strip hook");
        });
    };
    const struct {
        const char* what;
        std::function<void()> install;
        std::function<void()> trigger;
        const char* heard;
    } cases[] = {
        {"the length at an ad's start",
         [&] {
             // The same trap for the view's own hook: heard is read after the hook has been
             // cleared, and the view is again captured raw to avoid a cycle.
             view->setOnDuration([view = view.get(), heard](std::optional<double>) {
                 view->setOnDuration(nullptr);
                 heard->push_back("length");
             });
         },
         [&] { assign(kPlayable); }, "length"},
        {"the strip's hook after a sound toggle", clearStripHook, [&] { strip->audioButton()->tap(); }, "strip hook"},
        {"the strip's hook after a play/pause tap", clearStripHook, [&] { strip->playPauseButton()->tap(); },
         "strip hook"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        heard->clear();
        // Installed anew for every case, since the hook removes itself when it is called.
        c.install();
        c.trigger();
        // Exactly one entry: the hook ran, got past clearing itself and was not called a second
        // time.
        EXPECT_EQ(*heard, std::vector<std::string>{c.heard});
    }
    // The first case's hook cleared itself, and keeping it alive for its call must not have put it
    // back.
    EXPECT_FALSE(view->onDuration());
}

}  // namespace
}  // namespace orbelan
