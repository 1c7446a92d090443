// The whole kit as a host uses it, in this process, against loopback servers on the manual clock: start-up
// from a configuration file, the container, one auction per format, events and a screen, a flush, and the
// bid metrics; then a process killed while it tracks, and the next start that uploads what it left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Analytics/Events/ScreenEvent.h"
#include "orbelan/Analytics/Events/TrackEvent.h"
#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Environment.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Storage/Storage.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonReader.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/testing/ThreadCount.h"
#include "platform/time/Clock.h"
#include "support/KilledChild.h"
#include "support/TemporaryDirectory.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using platform::JsonValue;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::TestHTTPServer;

constexpr const char* kWriteKey = "tour-key";
constexpr std::int64_t kBannerUnit = 201;
constexpr std::int64_t kVideoUnit = 202;
constexpr std::int64_t kNativeUnit = 203;
constexpr const char* kChildSandbox = "ORBELAN_TOUR_CHILD_SANDBOX";

ScriptedResponse jsonAnswer(std::string body) {
    ScriptedResponse response = ScriptedResponse::text(std::move(body));
    response.headers = {{"Content-Type", "application/json"}};
    return response;
}

JsonValue parsed(const std::string& text) {
    auto value = platform::readJson(text);
    return value ? *value : JsonValue();
}

// The first impression of a bid request body.
JsonValue firstImpression(const JsonValue& bidRequest) {
    const JsonValue* imps = bidRequest.find("imp");
    if (!imps || !imps->ifArray() || imps->ifArray()->empty()) return JsonValue();
    return imps->ifArray()->front();
}

// A bidder that bids on whichever format the impression offers, as "<format>-win" at price 3.
ScriptedResponse bidFor(const RecordedRequest& request) {
    const JsonValue imp = firstImpression(parsed(request.body));
    std::string format = imp.find("banner")   ? "banner"
                         : imp.find("video")  ? "video"
                         : imp.find("native") ? "native"
                                              : "none";
    return jsonAnswer(R"({"id":"r","seatbid":[{"bid":[{"id":")" + format + R"(-win","impid":"1","price":3,"adm":"<)" +
                      format + R"(>"}]}]})");
}

Inventory unit(std::int64_t id, const char* format) {
    Inventory inventory;
    inventory.id = id;
    inventory.format = format;
    inventory.metadata.width = 320;
    inventory.metadata.height = 50;
    DemandSidePlatform bidder;
    bidder.id = 1;
    bidder.name = "bidder";
    inventory.platforms = std::vector<DemandSidePlatform>{bidder};
    return inventory;
}

// The uploads the collector received, split into analytics events and bid-metric records.
struct Collected {
    std::vector<JsonValue> events;
    std::vector<JsonValue> metrics;
    std::size_t uploads = 0;
};

Collected collected(const TestHTTPServer& server) {
    Collected result;
    for (const auto& request : server.requests()) {
        if (request.path != "/v1/b") continue;
        ++result.uploads;
        const JsonValue body = parsed(request.body);
        const JsonValue* batch = body.find("batch");
        EXPECT_TRUE(batch && batch->ifArray()) << "an upload that does not read as a batch: " << request.body;
        if (!batch || !batch->ifArray()) continue;
        for (const auto& record : *batch->ifArray()) {
            // A bid metric is a track record that carries its auction step under context.adData.
            const JsonValue* context = record.find("context");
            const bool metric = context && context->find("adData");
            (metric ? result.metrics : result.events).push_back(record);
        }
    }
    return result;
}

std::string textOf(const JsonValue& record, const char* key) {
    const JsonValue* value = record.find(key);
    return value && value->ifString() ? std::string(*value->ifString()) : std::string();
}

// The names of the analytics events the collector received, each as often as it arrived.
std::multiset<std::string> eventNames(const TestHTTPServer& server) {
    std::multiset<std::string> names;
    for (const auto& event : collected(server).events) names.insert(textOf(event, "event"));
    return names;
}

// Whether "<prefix>1" to "<prefix><count>" all arrived.
bool allArrived(const std::multiset<std::string>& names, const std::string& prefix, int count) {
    for (int i = 1; i <= count; ++i) {
        if (names.count(prefix + std::to_string(i)) == 0) return false;
    }
    return true;
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Sandbox::setRoot(sandbox_.path().string());
        ASSERT_TRUE(server_.start());
        ASSERT_TRUE(bidder_.start());
        ASSERT_TRUE(setEndpointHostOverride(server_.baseURL()));
        server_.route("POST", "/v1/b", ScriptedResponse::text("ok"));
    }
    void TearDown() override {
        platform::RunLoop::main().runUntilIdle(2s);
        server_.stop();
        bidder_.stop();
        setEndpointHostOverride(std::nullopt);
        platform::Bundle::setMain({});
        platform::Sandbox::setRoot(std::nullopt);
    }

    static bool runUntil(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done, 20s); }
    // Writes the host's info dictionary file and loads it, as a host names its configuration.
    void loadConfigurationFile() {
        const auto path = sandbox_.path() / "Info.json";
        std::ofstream(path) << R"({"CFBundleIdentifier":"com.example.tour",
                                  "OrbelanSDKConfig":{"writeKey":")"
                            << kWriteKey << R"("}})";
        ASSERT_TRUE(platform::Bundle::loadMain(path.string()));
    }
    std::shared_ptr<OrbelanDestination> destination() {
        return Analytics::sharedInstance()->find<OrbelanDestination>();
    }
    std::optional<Result<Bid>> buy(const std::function<void(CompletionHandler<Bid>)>& load) {
        std::optional<Result<Bid>> outcome;
        load([&](Result<Bid> result) { outcome = std::move(result); });
        runUntil([&] { return outcome.has_value(); });
        return outcome;
    }

    testsupport::TemporaryDirectory sandbox_;
    platform::ScopedManualClock clock_;
    TestHTTPServer server_;  // the kit's own side: ad network, identity service and event collector
    TestHTTPServer bidder_;  // a demand-side platform
};

TEST_F(EndToEndTest, TourOfTheKitReachesEveryServerWithWhatItShould) {
    Container container;
    container.id = 31;
    container.core.url = server_.url("/core");
    DemandSidePlatform directory;
    directory.id = 1;
    directory.name = "bidder";
    directory.url = bidder_.url("/bid");
    container.platforms = std::vector<DemandSidePlatform>{directory};
    container.inventories = {unit(kBannerUnit, "banner"), unit(kVideoUnit, "video"), unit(kNativeUnit, "native-ads")};
    server_.route("POST", std::string("/container/") + kWriteKey,
                  jsonAnswer(platform::json::encodeText(container).value()));
    server_.route("POST", "/api/unified-id",
                  jsonAnswer(R"({"code":0,"data":{"unifiedId":"u-1","tokenId":"token-7"}})"));
    server_.route("POST", "/core", ScriptedResponse::text("", 204));
    bidder_.route("POST", "/bid", TestHTTPServer::Handler(bidFor));

    loadConfigurationFile();
    Orbelan::start();
    ASSERT_TRUE(runUntil([] { return Orbelan::adNetworkContainer().has_value(); }));
    auto storage = AnalyticsStorage::of(*Analytics::sharedInstance());
    ASSERT_TRUE(runUntil([&] { return storage->read<std::string>(Storage::Constants::anonymousId) == "token-7"; }));

    auto banner =
        buy([](auto done) { Orbelan::loadAd(kBannerUnit, AdSize::banner(), AdType::banner, AdRequest(), done); });
    auto video = buy([](auto done) { Orbelan::loadAd(kVideoUnit, std::nullopt, AdType::video, AdRequest(), done); });
    Asset::Request title;
    title.id = 1;
    title.title = AssetTitle::Request{};
    title.title->length = 25;
    auto native = buy([&](auto done) { Orbelan::loadNativeAd(kNativeUnit, {title}, AdRequest(), done); });
    ASSERT_TRUE(banner && banner->isSuccess() && video && video->isSuccess() && native && native->isSuccess());
    EXPECT_EQ(banner->value().id, "banner-win");
    EXPECT_EQ(video->value().id, "video-win");
    EXPECT_EQ(native->value().id, "native-win");

    for (int i = 1; i <= 3; ++i)
        Analytics::sharedInstance()->process(TrackEvent("Tour " + std::to_string(i), std::nullopt));
    Analytics::sharedInstance()->process(ScreenEvent("Home", std::nullopt, std::nullopt));
    ASSERT_TRUE(destination());
    destination()->flush();
    // The bid metrics go up 5 seconds after the last one.
    clock_.advance(5s);
    ASSERT_TRUE(runUntil([&] {
        const auto seen = collected(server_);
        return seen.events.size() >= 4 && !seen.metrics.empty();
    }));
    platform::RunLoop::main().runUntilIdle(2s);

    // The identity service: one request describing the device.
    std::size_t identityPosts = 0;
    for (const auto& request : server_.requests()) {
        if (request.path != "/api/unified-id") continue;
        ++identityPosts;
        const JsonValue body = parsed(request.body);
        EXPECT_TRUE(body.find("deviceIdentity") && body.find("extraAttribute")) << request.body;
        EXPECT_EQ(body.find("userIdentity"), nullptr);
    }
    EXPECT_EQ(identityPosts, 1u);

    // The bidder: one bid request per format, each with that format's impression and the same user.
    std::map<std::string, JsonValue> byFormat;
    std::set<std::string> users;
    for (const auto& request : bidder_.requests()) {
        const JsonValue body = parsed(request.body);
        const JsonValue imp = firstImpression(body);
        for (const char* format : {"banner", "video", "native"}) {
            if (imp.find(format)) byFormat[format] = *imp.find(format);
        }
        users.insert(textOf(*body.find("user"), "id"));
    }
    ASSERT_EQ(bidder_.requestCount(), 3u);
    EXPECT_EQ(byFormat["banner"], parsed(R"({"format":[{"w":320,"h":50}]})"));
    EXPECT_EQ(byFormat["video"].find("w") ? *byFormat["video"].find("w") : JsonValue(), JsonValue(std::int64_t{320}));
    ASSERT_TRUE(byFormat["native"].find("request"));
    EXPECT_EQ(*parsed(std::string(*byFormat["native"].find("request")->ifString())).find("assets"),
              parsed(R"([{"id":1,"required":0,"title":{"len":25}}])"));
    EXPECT_EQ(users, std::set<std::string>{"token-7"}) << "every auction after the identity answer sends its token";

    // The collector: every event once, and bid metrics of all three auctions.
    const Collected seen = collected(server_);
    std::multiset<std::string> names;
    for (const auto& event : seen.events)
        names.insert(textOf(event, "event").empty() ? textOf(event, "name") : textOf(event, "event"));
    EXPECT_EQ(names, (std::multiset<std::string>{"Tour 1", "Tour 2", "Tour 3", "Home"}));
    std::set<std::string> metricKinds;
    for (const auto& record : seen.metrics) metricKinds.insert(textOf(record, "name"));
    EXPECT_TRUE(metricKinds.count("bidRequest") && metricKinds.count("bidResponse") && metricKinds.count("bidWinner"))
        << ::testing::PrintToString(metricKinds);

    // With every part used, the kit runs on the shared pool, the timer thread and at most one network
    // thread winding down, beside the main thread: nothing of its own for a store, queue, session, engine,
    // destination or collector. The servers' threads are ended first.
    server_.stop();
    bidder_.stop();
    const std::size_t budget = 1 + platform::WorkerPool::shared().size() + 1 + 1 + testing::runtimeThreadAllowance();
    EXPECT_LE(testing::threadCountSettlingAt(budget), budget);
}

TEST_F(EndToEndTest, AfterAPromptShutdownTheNextStartSendsNoEventAgain) {
    server_.route("POST", "/api/unified-id", ScriptedResponse::text("", 404));
    Orbelan::start(Orbelan::Config(kWriteKey));
    ASSERT_TRUE(destination());
    constexpr int kEvents = 40;
    for (int i = 1; i <= kEvents; ++i) Orbelan::track("once-" + std::to_string(i));
    destination()->flush();
    // The host ends at once: its main queue never runs again, so nothing may wait there to delete a file
    // that the collector has answered.
    ASSERT_TRUE(Orbelan::shutdown(20s));

    Orbelan::start(Orbelan::Config(kWriteKey));
    ASSERT_TRUE(destination());
    std::multiset<std::string> names;
    ASSERT_TRUE(runUntil([&] {
        destination()->flush();
        names = eventNames(server_);
        return allArrived(names, "once-", kEvents) && destination()->pendingUploadCount() == 0;
    }));
    platform::RunLoop::main().runUntilIdle(2s);
    destination()->flush();
    ASSERT_TRUE(Orbelan::shutdown(20s));
    names = eventNames(server_);
    for (int i = 1; i <= kEvents; ++i) EXPECT_EQ(names.count("once-" + std::to_string(i)), 1u) << "event " << i;
}

// Run only as the child of the test below: tracks numbered events until it is killed, printing each
// number once its event is in a batch file.
TEST(EndToEndChild, TracksUntilKilled) {
    const char* sandbox = std::getenv(kChildSandbox);
    if (sandbox == nullptr) GTEST_SKIP() << "runs only as the child of a kill test";
    platform::Sandbox::setRoot(std::string(sandbox));
    // Nothing answers: the identity and container requests fail, which changes nothing here.
    setEndpointHostOverride("http://127.0.0.1:9");
    Orbelan::start(Orbelan::Config(kWriteKey));
    const std::string padding(4000, 'p');
    for (int i = 1;; ++i) {
        Analytics::sharedInstance()->process(
            TrackEvent("kill-" + std::to_string(i), JSON(JSON::Object{{"padding", JSON(padding)}})));
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}

TEST_F(EndToEndTest, NextStartUploadsWhatAKilledRunLeftExactlyOnce) {
    // Past a few rollovers of the 475000-byte files.
    constexpr int kKillAfter = 300;
    const int last = testsupport::runChildUntilKilled(
        "EndToEndChild.TracksUntilKilled", {std::string(kChildSandbox) + "=" + sandbox_.path().string()}, kKillAfter);
    ASSERT_GE(last, kKillAfter);

    // The next start, with the collector up: flushes send everything that reached a file (each flush
    // starts a bounded number of uploads, as the flush timer would, until none is left).
    server_.route("POST", "/api/unified-id", ScriptedResponse::text("", 404));
    Orbelan::start(Orbelan::Config(kWriteKey));
    ASSERT_TRUE(destination());
    // Files go up in name order, not in the order they were filled: wait for every event, not the last.
    std::multiset<std::string> names;
    ASSERT_TRUE(runUntil([&] {
        destination()->flush();
        names = eventNames(server_);
        return allArrived(names, "kill-", last);
    })) << names.size()
        << " events uploaded";
    platform::RunLoop::main().runUntilIdle(2s);
    names = eventNames(server_);
    for (int i = 1; i <= last; ++i) {
        EXPECT_EQ(names.count("kill-" + std::to_string(i)), 1u) << "event " << i;
    }
}

}  // namespace
}  // namespace orbelan
