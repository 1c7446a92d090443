// The host's entry: starting the ad network and running an auction through it, against loopback bidders.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "orbelan/Ads/AdSize.h"
#include "orbelan/Ads/AdType.h"
#include "orbelan/Core/Result.h"
#include "orbelan/Environment.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/Bid.h"
#include "orbelan/Networking/AdRequest.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Storage/BatchController.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/json/Coding.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedResponse;

constexpr const char* kEntryWriteKey = "entry-key";

ScriptedResponse json(std::string body) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(body);
    return response;
}

// Builds a bid response with one seat and one bid. std::to_string writes six decimals, so 3.0 goes
// out as 3.000000, which is still a JSON number.
std::string oneBid(const std::string& id, double price) {
    return R"({"id":"r","seatbid":[{"bid":[{"id":")" + id + R"(","impid":"1","price":)" + std::to_string(price) +
           R"(,"adm":"<ad>"}]}]})";
}

class OrbelanEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        // The override must be in place before a test starts the kit, so that its requests go to
        // this server.
        ASSERT_TRUE(setEndpointHostOverride(server_.baseURL()));
        Container container;
        container.id = 5;
        container.core.url = server_.url("/core");
        DemandSidePlatform alpha;
        alpha.id = 1;
        alpha.name = "alpha";
        alpha.url = server_.url("/bid/alpha");
        container.platforms = std::vector<DemandSidePlatform>{alpha};
        Inventory unit;
        unit.id = 7;
        // The container already holds its own copy of alpha with the address. The unit's copy goes
        // without one, so the bidder can be reached just through the container's entry with the
        // same id, 1.
        alpha.url.reset();
        unit.platforms = std::vector<DemandSidePlatform>{alpha};
        container.inventories = {unit};
        auto served = platform::json::encodeText(container);
        ASSERT_TRUE(served);
        // Kept so that a test can serve the same container later from a handler of its own.
        served_ = *served;
        server_.route("POST", std::string("/container/") + kEntryWriteKey, json(*served));
        // Alpha's 3.0 beats the core bidder's 2.0, which makes "alpha-bid" the expected winner.
        server_.route("POST", "/bid/alpha", json(oneBid("alpha-bid", 3.0)));
        server_.route("POST", "/core", json(oneBid("core-bid", 2.0)));
    }
    void TearDown() override {
        server_.stop();
        setEndpointHostOverride(std::nullopt);
    }

    // The auction's outcome, and whether it came before runAuction returned.
    struct Outcome {
        std::optional<Result<Bid>> result;
        bool beforeReturn = false;
    };
    // Starts an auction and runs the main loop until the callback has come, for at most 20
    // seconds; after that the result stays empty and the caller's assertion fails. The flag
    // "returned" is set right after loadAd, so a callback that still finds it false ran inside the
    // call.
    Outcome auction(std::int64_t unitID) {
        Outcome outcome;
        bool returned = false;
        Orbelan::loadAd(unitID, std::nullopt, AdType::banner, AdRequest(), [&](Result<Bid> result) {
            outcome.beforeReturn = !returned;
            outcome.result = std::move(result);
        });
        returned = true;
        platform::RunLoop::main().runUntil([&] { return outcome.result.has_value(); }, 20s);
        return outcome;
    }

    // The collector's delayed post waits on this clock, which is never advanced.
    platform::ScopedManualClock clock_;
    testing::TestHTTPServer server_;
    // The container as served.
    std::string served_;
};

TEST_F(OrbelanEntryTest, AuctionRunsOnceTheAdNetworkHasItsContainer) {
    Orbelan::start(Orbelan::Config(kEntryWriteKey));
    // The main loop has not run since the start, so the container cannot have been delivered yet.
    Outcome early = auction(7);
    ASSERT_TRUE(early.result && early.result->isFailure());
    EXPECT_EQ(early.result->error().description(), "Not found container");
    EXPECT_TRUE(early.beforeReturn) << "a failed check answers on the calling thread";

    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return Orbelan::adNetworkContainer().has_value(); }, 20s));
    EXPECT_EQ(Orbelan::adNetworkContainer()->id, 5);

    // The served container holds unit 7 alone, so 8 passes the container check and fails at the
    // inventory lookup.
    Outcome unknown = auction(8);
    ASSERT_TRUE(unknown.result && unknown.result->isFailure());
    EXPECT_EQ(unknown.result->error().description(), "Couldn't find any inventory in container");
    EXPECT_TRUE(unknown.beforeReturn);

    // A starting count, so that entries left by the start or the failed auctions do not count
    // towards the five.
    const std::size_t metricsBefore = BatchController::shared()->pendingCount();
    Outcome won = auction(7);
    ASSERT_TRUE(won.result && won.result->isSuccess());
    EXPECT_FALSE(won.beforeReturn) << "an auction's result arrives on the main queue";
    EXPECT_EQ(won.result->value().id, "alpha-bid");
    // Alpha is listed in the container and again in the unit, yet must be asked once.
    std::size_t bidderPosts = 0;
    for (const auto& request : server_.requests()) bidderPosts += request.path == "/bid/alpha" ? 1 : 0;
    EXPECT_EQ(bidderPosts, 1u);
    // Two bid requests, two bid responses and the winner reach the shared collector.
    EXPECT_EQ(BatchController::shared()->pendingCount(), metricsBefore + 5);
}

TEST_F(OrbelanEntryTest, TheMainQueueIsRunUntilTheAnswerHasCome) {
    // The container goes out only once the waiting call has begun: an answer that comes while the host waits.
    std::promise<void> asked;
    // Shared, because the handler that captures it may be copied and may answer more than one
    // request.
    std::shared_future<void> waiting = asked.get_future().share();
    // Takes the place of the route from SetUp, so the answer is held until the promise is kept.
    server_.route("POST", std::string("/container/") + kEntryWriteKey,
                  [this, waiting](const testing::RecordedRequest&) {
                      waiting.wait_for(10s);  // its own way out: a test that never waits fails, not hangs
                      return json(served_);
                  });
    Orbelan::start(Orbelan::Config(kEntryWriteKey));
    EXPECT_TRUE(Orbelan::runMainQueueUntilIdle(10s));
    EXPECT_FALSE(Orbelan::adNetworkContainer()) << "draining until idle returns before the answer";

    bool told = false;
    int asks = 0;
    EXPECT_TRUE(Orbelan::runMainQueueUntil(
        [&] {
            ++asks;
            // The first check of the condition releases the server. exchange makes it happen once,
            // since a second set_value would throw.
            if (!std::exchange(told, true)) asked.set_value();
            return Orbelan::adNetworkContainer().has_value();
        },
        20s));
    // One ask would mean that the container was there before any waiting.
    EXPECT_GT(asks, 1) << "the answer came while the call waited";
    ASSERT_TRUE(Orbelan::adNetworkContainer());
    EXPECT_EQ(Orbelan::adNetworkContainer()->id, 5);

    // Only the main thread runs its queue: elsewhere, and without a condition, nothing is asked or run.
    EXPECT_FALSE(Orbelan::runMainQueueUntil({}, 10ms));
    int offMainAsks = 0;
    // Starts as true, so that the false below must have come from the call.
    bool offMain = true;
    // join comes before the captured locals are read, so the other thread is done with them.
    std::thread([&] { offMain = Orbelan::runMainQueueUntil([&] { return ++offMainAsks > 0; }, 10ms); }).join();
    EXPECT_FALSE(offMain);
    EXPECT_EQ(offMainAsks, 0);
}

}  // namespace
}  // namespace orbelan
