// A whole contextual video ad, headless and on loopback: the container and auction, the winning VAST
// markup with one wrapper followed, playback on the manual clock to the end, and the trackers that reach
// the collector.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Indexing/AdIndexingLoader.h"
#include "orbelan/Ads/Video/AdMediaView.h"
#include "orbelan/Ads/Video/MediaFixture.h"
#include "platform/json/Coding.h"
#include "platform/media/Player.h"
#include "support/AuctionFixture.h"

namespace orbelan {
namespace {

constexpr std::int64_t kNativeVideo = 21;

class ContextualVideoAdTest : public testsupport::AuctionTest {
protected:
    void SetUp() override {
        AuctionTest::SetUp();
        mediatest::installControlImages();
        Inventory unit;
        unit.id = kNativeVideo;
        unit.type = "native-video";
        installContainer({unit});
        auto data = platform::json::decodeText<VideoIndexingData>(
            R"({"content_id":1,"timecodes":[{"start":0,"end":100,"keywords":["k"]}]})");
        ASSERT_TRUE(data);
        AdNetwork::sharedInstance()->handleVideoIndexingResult(
            Result<std::shared_ptr<VideoIndexingData>>::success(std::make_shared<VideoIndexingData>(*data)), {});
    }

    // The inline document the wrapper points at: its trackers go to this server's /track; ahead are the
    // creatives before its linear one.
    std::string inlineDocument(const std::string& ahead = "") const {
        std::string tracking;
        for (const char* name : {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete"}) {
            tracking += std::string("<Tracking event=\"") + name + "\"><![CDATA[" + server.url("/track?e=") + name +
                        "]]></Tracking>";
        }
        return "<VAST version=\"4.0\"><Ad id=\"ad-1\"><InLine><AdSystem>t</AdSystem><AdTitle>t</AdTitle>"
               "<Impression><![CDATA[" +
               server.url("/track?e=impression") + "]]></Impression><Creatives>" + ahead +
               "<Creative><Linear><Duration>00:00:20</Duration><TrackingEvents>" + tracking +
               "</TrackingEvents><MediaFiles>" + mediatest::mediaFile("https://cdn.test/ad.mp4") +
               "</MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>";
    }
    // A wrapper of the inline document; inner follows its tag URI. By default it has a linear creative,
    // what the wrapped document's creatives merge into.
    std::string wrapperDocument(
        const std::string& inner =
            "<Creatives><Creative><Linear><TrackingEvents/></Linear></Creative></Creatives>") const {
        return "<VAST version=\"4.0\"><Ad id=\"w-1\"><Wrapper><AdSystem>w</AdSystem><VASTAdTagURI><![CDATA[" +
               server.url("/vast/inline") + "]]></VASTAdTagURI>" + inner + "</Wrapper></Ad></VAST>";
    }

    // A tracking URL of this server's, as a document's text.
    std::string tracked(const std::string& name) const { return "<![CDATA[" + server.url("/track?e=") + name + "]]>"; }

    // Runs the auction and starts the winning ad in a new view (prepared first); null when none plays.
    std::shared_ptr<AdMediaView> startWinningAd(const std::function<void(AdMediaView&)>& prepare = {}) {
        const auto markup = winningMarkup();
        if (!markup) return nullptr;
        auto view = AdMediaView::make({0, 0, 320, 180});
        if (prepare) prepare(*view);
        view->setVideo(*markup);
        if (!runUntil([&] { return view->contentPlayer()->currentItem() != nullptr; })) {
            ADD_FAILURE() << "nothing plays";
            return nullptr;
        }
        return view;
    }

    // Runs the auction; the winning ad's VAST markup.
    std::optional<std::string> winningMarkup() {
        std::optional<Result<std::any>> answer;
        AdIndexingLoader::loadAd(10, kNativeVideo, [&](Result<std::any> result) { answer = std::move(result); });
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); }));
        if (!answer || !answer->isSuccess()) {
            ADD_FAILURE() << (answer ? answer->error().description() : "no answer");
            return std::nullopt;
        }
        return std::any_cast<std::string>(answer->value());
    }

    // The URLs fired so far, then second by second on the manual clock up to seconds, each with its moment.
    std::vector<std::string> firedUntil(int seconds) {
        std::vector<std::string> fired;
        for (int second = 0; second <= seconds; ++second) {
            if (second > 0) clock_.advance(std::chrono::seconds(1));
            platform::RunLoop::main().runUntilIdle();
            for (const auto& batch : log_.take()) {
                for (const auto& name : batch.names) fired.push_back(name + "@" + std::to_string(second));
            }
        }
        return fired;
    }

    // The pings received, sorted, once count have come and a moment has passed for any more.
    std::vector<std::string> settledPings(std::size_t count) {
        EXPECT_TRUE(runUntil([&] { return pings().size() >= count; }));
        platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
        auto received = pings();
        std::sort(received.begin(), received.end());
        return received;
    }

    trackertest::BatchLog log_;
};

TEST_F(ContextualVideoAdTest, TheWinningAdPlaysToItsEndAndEachTrackerReachesTheCollectorOnceInOrder) {
    server.route("GET", "/vast/inline", testing::ScriptedResponse::text(inlineDocument()));
    setCoreMarkup(wrapperDocument());

    std::vector<std::optional<double>> lengths;
    auto view = startWinningAd([&](AdMediaView& fresh) {
        fresh.setOnDuration([&](std::optional<double> length) { lengths.push_back(length); });
    });
    ASSERT_TRUE(view);
    auto item = view->contentPlayer()->currentItem();
    EXPECT_EQ(item->url().absoluteString(), "https://cdn.test/ad.mp4");
    EXPECT_EQ(lengths, (std::vector<std::optional<double>>{20.0}));
    item->setDuration(20);

    // The host's own video plays beside the ad and ends first, after the ad's third quartile.
    auto content = platform::Player::make();
    content->replaceCurrentItem(platform::PlayerItem::make(*platform::URL::parse("https://host.test/episode.mp4")));
    content->currentItem()->setDuration(17);
    content->play();

    // Each URL was handed to the network once, at its moment: the host's video ending at 17 s completes nothing.
    EXPECT_EQ(firedUntil(25),
              (std::vector<std::string>{"track?e=impression@0", "track?e=start@0", "track?e=firstQuartile@5",
                                        "track?e=midpoint@10", "track?e=thirdQuartile@15", "track?e=complete@20"}));

    const std::vector<std::string> expected{"e=impression", "e=start",         "e=firstQuartile",
                                            "e=midpoint",   "e=thirdQuartile", "e=complete"};
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(settledPings(expected.size()), sorted) << "each exactly once, nothing else";
    const auto requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& request) { return request.path == "/vast/inline"; }),
              1);
}

TEST_F(ContextualVideoAdTest, AWrapperWithNothingButAnImpressionAndAnErrorStillPlaysTheWrappedMedia) {
    server.route("GET", "/vast/inline", testing::ScriptedResponse::text(inlineDocument()));
    setCoreMarkup(wrapperDocument("<Error>" + tracked("wrapper-error") + "</Error><Impression>" +
                                  tracked("wrapper-impression") + "</Impression>"));

    auto view = startWinningAd();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->contentPlayer()->currentItem()->url().absoluteString(), "https://cdn.test/ad.mp4");
    view->contentPlayer()->currentItem()->setDuration(20);

    // The wrapper's impression goes with the wrapped ad's at the start; no error is reported.
    const std::vector<std::string> expected{"e=impression", "e=start", "e=wrapper-impression"};
    EXPECT_EQ(settledPings(expected.size()), expected);
}

TEST_F(ContextualVideoAdTest, AWrapperOfTrackingOnlyOverACompanionFirstPlaysTheLinearWithEveryLevelsTracking) {
    // Shaped like the published viewable-impression wrapper sample: one linear creative that carries only
    // tracking, over an inline ad whose companion creative stands before its linear one.
    server.route("GET", "/vast/inline",
                 testing::ScriptedResponse::text(inlineDocument(
                     "<Creative id=\"5480\" sequence=\"1\"><CompanionAds><Companion width=\"300\" height=\"250\">"
                     "<StaticResource creativeType=\"image/png\"><![CDATA[https://cdn.test/c.png]]></StaticResource>"
                     "</Companion></CompanionAds></Creative>")));
    setCoreMarkup(wrapperDocument(
        "<Error>" + tracked("wrapper-error") + "</Error><Impression>" + tracked("wrapper-impression") +
        "</Impression><ViewableImpression id=\"1543\"><Viewable>" + tracked("wrapper-viewable") +
        "</Viewable></ViewableImpression><Creatives><Creative id=\"5480\" sequence=\"1\"><Linear><TrackingEvents>"
        "<Tracking event=\"start\">" +
        tracked("wrapper-start") + "</Tracking><Tracking event=\"progress\" offset=\"00:00:10\">" +
        tracked("wrapper-progress-10") + "</Tracking></TrackingEvents></Linear></Creative></Creatives>"));
    auto view = startWinningAd();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->contentPlayer()->currentItem()->url().absoluteString(), "https://cdn.test/ad.mp4");
    view->contentPlayer()->currentItem()->setDuration(20);

    // The wrapper's URLs go out with the inline ad's, each at its moment, the wrapper's first.
    EXPECT_EQ(firedUntil(25),
              (std::vector<std::string>{"track?e=wrapper-impression@0", "track?e=impression@0",
                                        "track?e=wrapper-start@0", "track?e=start@0", "track?e=wrapper-viewable@0",
                                        "track?e=firstQuartile@5", "track?e=wrapper-progress-10@10",
                                        "track?e=midpoint@10", "track?e=thirdQuartile@15", "track?e=complete@20"}));
    const std::vector<std::string> expected{
        "e=complete",      "e=firstQuartile",      "e=impression",          "e=midpoint",      "e=start",
        "e=thirdQuartile", "e=wrapper-impression", "e=wrapper-progress-10", "e=wrapper-start", "e=wrapper-viewable"};
    EXPECT_EQ(settledPings(expected.size()), expected) << "each exactly once, no error";
}

}  // namespace
}  // namespace orbelan
