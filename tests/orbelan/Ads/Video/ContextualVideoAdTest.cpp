// A whole contextual video ad, headless and on loopback: the container and auction, the winning VAST
// markup with one wrapper followed, playback on the manual clock to the end, and the trackers that reach
// the collector.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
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

    // The inline document the wrapper points at: its trackers go to this server's /track.
    std::string inlineDocument() const {
        std::string tracking;
        for (const char* name : {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete"}) {
            tracking += std::string("<Tracking event=\"") + name + "\"><![CDATA[" + server.url("/track?e=") + name +
                        "]]></Tracking>";
        }
        return "<VAST version=\"4.0\"><Ad id=\"ad-1\"><InLine><AdSystem>t</AdSystem><AdTitle>t</AdTitle>"
               "<Impression><![CDATA[" +
               server.url("/track?e=impression") +
               "]]></Impression><Creatives><Creative><Linear><Duration>00:00:20</Duration><TrackingEvents>" + tracking +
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

    trackertest::BatchLog log_;
};

TEST_F(ContextualVideoAdTest, TheWinningAdPlaysToItsEndAndEachTrackerReachesTheCollectorOnceInOrder) {
    server.route("GET", "/vast/inline", testing::ScriptedResponse::text(inlineDocument()));
    setCoreMarkup(wrapperDocument());

    std::optional<Result<std::any>> answer;
    AdIndexingLoader::loadAd(10, kNativeVideo, [&](Result<std::any> result) { answer = std::move(result); });
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->isSuccess()) << answer->error().description();

    auto view = AdMediaView::make({0, 0, 320, 180});
    std::vector<std::optional<double>> lengths;
    view->setOnDuration([&](std::optional<double> length) { lengths.push_back(length); });
    view->setVideo(std::any_cast<std::string>(answer->value()));
    ASSERT_TRUE(runUntil([&] { return view->contentPlayer()->currentItem() != nullptr; }));
    auto item = view->contentPlayer()->currentItem();
    EXPECT_EQ(item->url().absoluteString(), "https://cdn.test/ad.mp4");
    EXPECT_EQ(lengths, (std::vector<std::optional<double>>{20.0}));
    item->setDuration(20);

    // The host's own video plays beside the ad and ends first, after the ad's third quartile.
    auto content = platform::Player::make();
    content->replaceCurrentItem(platform::PlayerItem::make(*platform::URL::parse("https://host.test/episode.mp4")));
    content->currentItem()->setDuration(17);
    content->play();

    std::vector<std::string> fired;
    for (const auto& batch : log_.take()) {
        for (const auto& name : batch.names) fired.push_back(name + "@0");
    }
    for (int second = 1; second <= 25; ++second) {
        clock_.advance(std::chrono::seconds(1));
        platform::RunLoop::main().runUntilIdle();
        for (const auto& batch : log_.take()) {
            for (const auto& name : batch.names) fired.push_back(name + "@" + std::to_string(second));
        }
    }
    // Each URL was handed to the network once, at its moment: the host's video ending at 17 s completes nothing.
    EXPECT_EQ(fired,
              (std::vector<std::string>{"track?e=impression@0", "track?e=start@0", "track?e=firstQuartile@5",
                                        "track?e=midpoint@10", "track?e=thirdQuartile@15", "track?e=complete@20"}));

    const std::vector<std::string> expected{"e=impression", "e=start",         "e=firstQuartile",
                                            "e=midpoint",   "e=thirdQuartile", "e=complete"};
    ASSERT_TRUE(runUntil([&] { return pings().size() >= expected.size(); }));
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
    auto received = pings();
    std::sort(received.begin(), received.end());
    auto sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(received, sorted) << "each exactly once, nothing else";
    const auto requests = server.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const auto& request) { return request.path == "/vast/inline"; }),
              1);
}

TEST_F(ContextualVideoAdTest, AWrapperWithNothingButAnImpressionAndAnErrorStillPlaysTheWrappedMedia) {
    server.route("GET", "/vast/inline", testing::ScriptedResponse::text(inlineDocument()));
    setCoreMarkup(wrapperDocument("<Error><![CDATA[" + server.url("/track?e=wrapper-error") +
                                  "]]></Error><Impression><![CDATA[" + server.url("/track?e=wrapper-impression") +
                                  "]]></Impression>"));

    std::optional<Result<std::any>> answer;
    AdIndexingLoader::loadAd(10, kNativeVideo, [&](Result<std::any> result) { answer = std::move(result); });
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->isSuccess()) << answer->error().description();

    auto view = AdMediaView::make({0, 0, 320, 180});
    view->setVideo(std::any_cast<std::string>(answer->value()));
    ASSERT_TRUE(runUntil([&] { return view->contentPlayer()->currentItem() != nullptr; }));
    EXPECT_EQ(view->contentPlayer()->currentItem()->url().absoluteString(), "https://cdn.test/ad.mp4");
    view->contentPlayer()->currentItem()->setDuration(20);

    // The wrapper's impression goes with the wrapped ad's at the start; no error is reported.
    const std::vector<std::string> expected{"e=impression", "e=start", "e=wrapper-impression"};
    ASSERT_TRUE(runUntil([&] { return pings().size() >= expected.size(); }));
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
    auto received = pings();
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, expected);
}

}  // namespace
}  // namespace orbelan
