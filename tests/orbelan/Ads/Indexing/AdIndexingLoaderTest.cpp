// The contextual ad loader: which playback seconds may carry an ad, the keywords their time codes give
// the bid request, the served span, and the choice between a video and a native auction.
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Ads/Indexing/AdIndexingLoader.h"
#include "orbelan/Ads/Native/NativeAd.h"
#include "platform/json/Coding.h"
#include "platform/system/Console.h"
#include "support/AuctionFixture.h"
#include "support/ParsedJson.h"

namespace orbelan {
namespace {

using testsupport::parse;

constexpr std::int64_t kNative = 20;
constexpr std::int64_t kNativeVideo = 21;
constexpr std::int64_t kCapitalVideo = 22;
constexpr std::int64_t kUntyped = 23;

constexpr const char* kNativeMarkup = R"({"ver":"1.2","assets":[{"id":3,"title":{"len":40,"text":"Contextual"}}]})";

Inventory inventory(std::int64_t id, std::optional<std::string> type) {
    Inventory unit;
    unit.id = id;
    unit.type = std::move(type);
    unit.metadata.assets = std::vector<JSON>{JSON::fromJsonValue(parse(R"({"type":"title"})"))};
    return unit;
}

// What one request gave its completion, and whether before loadAd returned.
struct Answer {
    std::optional<Result<std::any>> result;
    bool beforeReturn = false;

    std::string error() const { return result && result->isFailure() ? result->error().description() : ""; }
};

class AdIndexingLoaderTest : public testsupport::AuctionTest {
protected:
    void SetUp() override {
        AuctionTest::SetUp();
        installContainer({inventory(kNative, "native"), inventory(kNativeVideo, "native-video"),
                          inventory(kCapitalVideo, "Video"), inventory(kUntyped, std::nullopt)});
        setCoreMarkup(kNativeMarkup);
    }

    // Stores indexing data decoded from the time codes given as JSON, as a fetch through the entry does.
    static void storeTimeCodes(const std::string& timecodes) {
        auto data = platform::json::decodeText<VideoIndexingData>(R"({"content_id":1,"timecodes":)" + timecodes + "}");
        ASSERT_TRUE(data);
        AdNetwork::sharedInstance()->handleVideoIndexingResult(
            Result<std::shared_ptr<VideoIndexingData>>::success(std::make_shared<VideoIndexingData>(*data)), {});
    }

    Answer request(std::int64_t second, std::int64_t unit = kNative) {
        auto answer = std::make_shared<Answer>();
        auto returned = std::make_shared<bool>(false);
        AdIndexingLoader::loadAd(second, unit, [answer, returned](Result<std::any> result) {
            answer->beforeReturn = !*returned;
            answer->result = std::move(result);
        });
        *returned = true;
        EXPECT_TRUE(runUntil([&] { return answer->result.has_value(); }));
        return *answer;
    }

    // The "keywords" of the context of the last bid request the core received.
    std::optional<std::string> lastKeywords() const {
        const auto posted = coreRequests();
        if (posted.empty()) return std::nullopt;
        const auto* keywords = posted.back().find("ext")->find("context")->find("keywords");
        if (!keywords || !keywords->ifString()) return std::nullopt;
        return std::string(*keywords->ifString());
    }
    static std::optional<std::vector<std::int64_t>> span() { return AdNetwork::sharedInstance()->longestTimeCodes(); }
};

TEST_F(AdIndexingLoaderTest, EachTimeCodeServesOnceAndTheServedSpanIsRefused) {
    storeTimeCodes(R"([{"start":30,"end":90,"keywords":["x","y"]},{"start":60,"end":130,"keywords":["z"]}])");

    auto first = request(35);
    ASSERT_TRUE(first.result && first.result->isSuccess()) << first.error();
    EXPECT_EQ(std::any_cast<std::shared_ptr<NativeAd>>(first.result->value())->title(), "Contextual");
    EXPECT_EQ(lastKeywords(), "x,y");
    EXPECT_EQ(span(), (std::vector<std::int64_t>{30, 90}));
    EXPECT_EQ(AdNetwork::sharedInstance()->mappedKeywords(), "x,y");

    // Inside the span: refused before the container is looked at, so even for an unknown inventory.
    for (std::int64_t unit : {kNative, std::int64_t(999)}) {
        auto inside = request(70, unit);
        EXPECT_EQ(inside.error(), "Called Ad before");
        EXPECT_TRUE(inside.beforeReturn);
    }

    // 100 is past the first code's window (it ends at 79) and inside the second's.
    auto second = request(100);
    ASSERT_TRUE(second.result && second.result->isSuccess()) << second.error();
    EXPECT_EQ(lastKeywords(), "z");
    EXPECT_EQ(span(), (std::vector<std::int64_t>{60, 130}));

    // Seeking back into the first code's window, outside the stored span.
    platform::Console::Capture console;
    auto back = request(40);
    EXPECT_EQ(back.error(), "timecode is not suitable ");
    EXPECT_TRUE(back.beforeReturn);
    auto lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Called ad before"), lines.end());
    EXPECT_EQ(lines.back(), "timecode is not suitable");
    EXPECT_EQ(span(), (std::vector<std::int64_t>{60, 130})) << "an aborted walk keeps the span";
    EXPECT_EQ(coreRequests().size(), 2u);
}

TEST_F(AdIndexingLoaderTest, TwoCoveringCodesJoinTheirKeywordsInDocumentOrder) {
    storeTimeCodes(R"([{"start":0,"end":50,"keywords":["a"]},{"start":100,"end":200,"keywords":["late"]},
                       {"start":10,"end":80,"keywords":["b"]}])");
    auto both = request(20);
    ASSERT_TRUE(both.result && both.result->isSuccess()) << both.error();
    EXPECT_EQ(lastKeywords(), "a,b");
    EXPECT_EQ(span(), (std::vector<std::int64_t>{0, 80}));
}

TEST_F(AdIndexingLoaderTest, AWalkGivenUpOnAServedCodeMarksNoOtherCode) {
    // C covers 40..289 and comes first; A (30..79) serves at 35; D moves the span away; then at 50 the walk
    // meets C (unserved) and A (served) and gives up. C must still be free to serve at 200.
    storeTimeCodes(R"([{"start":40,"end":300,"keywords":["c"]},{"start":30,"end":90,"keywords":["a"]},
                       {"start":500,"end":600,"keywords":["d"]}])");
    ASSERT_TRUE(request(35).result->isSuccess());
    EXPECT_EQ(lastKeywords(), "a");
    ASSERT_TRUE(request(550).result->isSuccess());
    EXPECT_EQ(lastKeywords(), "d");

    EXPECT_EQ(request(50).error(), "timecode is not suitable ");

    auto later = request(200);
    ASSERT_TRUE(later.result && later.result->isSuccess()) << later.error();
    EXPECT_EQ(lastKeywords(), "c");
}

TEST_F(AdIndexingLoaderTest, AWalkThatMatchesNothingStoresAnEmptySpanAtZero) {
    storeTimeCodes(R"([{"start":30,"end":90,"keywords":["x"]},{"start":0,"end":10,"keywords":["short"]}])");
    EXPECT_EQ(request(5).error(), "timecode is not suitable ") << "a code shorter than 11 seconds never matches";
    EXPECT_EQ(span(), (std::vector<std::int64_t>{0, 0}));
    EXPECT_EQ(AdNetwork::sharedInstance()->mappedKeywords(), "");
    EXPECT_EQ(request(0).error(), "Called Ad before");
    EXPECT_TRUE(coreRequests().empty());
}

TEST_F(AdIndexingLoaderTest, EarlyFailuresArriveBeforeReturning) {
    // No indexing data: every second is unsuitable.
    auto noData = request(35);
    EXPECT_EQ(noData.error(), "timecode is not suitable ");
    EXPECT_TRUE(noData.beforeReturn);
    EXPECT_FALSE(span());

    storeTimeCodes(R"([{"start":30,"end":90,"keywords":["x"]}])");
    auto unknown = request(35, 999);
    EXPECT_EQ(unknown.error(), "Couldn't find any inventory in container");
    EXPECT_TRUE(unknown.beforeReturn);
    EXPECT_FALSE(span()) << "the inventory is checked before any time code is marked";

    AdNetwork::setSharedInstance(AdNetwork::make());
    auto noContainer = request(35);
    EXPECT_EQ(noContainer.error(), "Not found container");
    EXPECT_TRUE(noContainer.beforeReturn);
}

TEST_F(AdIndexingLoaderTest, ATypeContainingLowerCaseVideoTakesTheVideoAuction) {
    const struct {
        std::int64_t unit;
        bool video;
    } cases[] = {{kNativeVideo, true}, {kCapitalVideo, false}, {kUntyped, false}, {kNative, false}};
    std::int64_t second = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        // Fresh data for every case, each at its own second.
        storeTimeCodes(R"([{"start":0,"end":1000,"keywords":["k"]}])");
        setCoreMarkup(c.video ? "<VAST version=\"4.0\"/>" : kNativeMarkup);
        auto answer = request(second += 10, c.unit);
        ASSERT_TRUE(answer.result && answer.result->isSuccess()) << answer.error();
        const auto posted = coreRequests();
        const auto& impression = posted.back().find("imp")->ifArray()->front();
        EXPECT_EQ(impression.find("video") != nullptr, c.video);
        EXPECT_EQ(impression.find("native") != nullptr, !c.video);
        if (c.video) {
            EXPECT_EQ(std::any_cast<std::string>(answer.result->value()), "<VAST version=\"4.0\"/>");
        } else {
            EXPECT_NE(std::any_cast<std::shared_ptr<NativeAd>>(answer.result->value()), nullptr);
        }
    }
}

TEST_F(AdIndexingLoaderTest, AFailedVideoAuctionCarriesTheVideoLoadersText) {
    // The video loader's own texts, each behind its prefix: no bid at all, and a bid without markup.
    auto withoutMarkup =
        testing::ScriptedResponse::text(R"({"id":"r","seatbid":[{"bid":[{"id":"core-bid","impid":"1","price":2}]}]})");
    withoutMarkup.headers = {{"Content-Type", "application/json"}};
    const struct {
        const char* what;
        std::optional<testing::ScriptedResponse> core;
        const char* text;
    } cases[] = {
        {"no bid", std::nullopt, "Fail to requestAd. Error: No available Ad"},
        {"no markup", withoutMarkup, "Fail to requestAd. Error: No ad markup in the winning bid"},
    };
    std::int64_t second = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        storeTimeCodes(R"([{"start":0,"end":1000,"keywords":["k"]}])");
        setCoreMarkup(std::nullopt);
        if (c.core) server.route("POST", "/core", *c.core);
        EXPECT_EQ(request(second += 10, kNativeVideo).error(), c.text);
    }
}

}  // namespace
}  // namespace orbelan
