/*
 * Checks how an auction is settled once its answers are in: which endpoint's bid wins, what stands
 * in when none does, and which metric is recorded. An Auction is filled with platforms, a floor
 * and hand-made answers, then its run() passes them to AdNetworkApiClient::selectWinner and
 * returns an Outcome to assert on. The shared BatchController keeps its records from one test to
 * the next, so counts are taken relative to what was pending before, and a test that swaps the
 * metric sink has to register the collector again. The last test drains the collector through a
 * loopback server by advancing the manual clock.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "orbelan/Environment.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/BidMetricSink.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Storage/BatchController.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

// The name is optional so that a case can leave a platform unnamed, and both flags default to
// false so that an ordinary bidder needs only {1, "a"}.
struct PlatformSpec {
    std::int64_t id;
    std::optional<std::string> name;
    bool directDeal = false;
    bool headerBidding = false;
};

// One answer: seat bids, each a list of prices; std::nullopt for an answer without "seatbid".
using Answer = std::optional<std::vector<std::vector<float>>>;

// One counter numbers the bids across all seats, so ids stay unique within an endpoint: prices
// {{1, 5}, {}, {2}} for endpoint 1 give bid-1-0, bid-1-1 and bid-1-2. The endpoint id inside the
// bid id lets a test tell where a winner came from. An empty price list still adds a seat, one
// without bids, while std::nullopt leaves seatBids unset.
BidResponse response(std::int64_t endpointId, const Answer& answer) {
    BidResponse out;
    out.id = "resp";
    if (!answer) return out;
    out.seatBids.emplace();
    int n = 0;
    for (const auto& prices : *answer) {
        SeatBid seat;
        for (float price : prices) {
            Bid bid;
            bid.id = "bid-" + std::to_string(endpointId) + "-" + std::to_string(n++);
            bid.impressionID = "imp";
            bid.price = price;
            bid.adMarkup = "<ad " + bid.id + ">";
            // The tests expect REQ-1 on the winner, so a selection that let this value through
            // would fail.
            bid.requestId = "stale";
            seat.bids.push_back(bid);
        }
        out.seatBids->push_back(seat);
    }
    return out;
}

// The constructor builds platforms and endpoints in step, in the order of the specs, and results
// is keyed by endpoint id. Endpoint order matters because it decides ties.
struct Auction {
    std::vector<DemandSidePlatform> platforms;
    std::vector<Endpoint> endpoints;
    BidResults results;
    Inventory inventory;
    std::shared_ptr<Container> container = std::make_shared<Container>();

    Auction(const std::vector<PlatformSpec>& specs, std::optional<float> floor, std::optional<std::string> passBack) {
        for (const auto& spec : specs) {
            DemandSidePlatform platform;
            platform.id = spec.id;
            platform.name = spec.name;
            platform.url = "http://127.0.0.1:1/bid";
            platform.directDeal = spec.directDeal ? 1 : 0;
            platform.headerBidding = spec.headerBidding ? 1 : 0;
            platforms.push_back(platform);
            endpoints.emplace_back(platform);
        }
        // The core endpoint goes behind all the platforms, so at equal prices a platform's bid is
        // preferred to it. It has no entry in platforms, and a core winner is accordingly expected
        // to carry neither dspId nor dspName.
        Endpoint core;
        core.id = Endpoint::kCoreID;
        core.name = "core";
        core.url = "http://127.0.0.1:1/core";
        core.type = Endpoint::kTypeCore;
        endpoints.push_back(core);
        // The inventory is 9 and the container 7, so a metric that swapped the two ids would be
        // noticed.
        inventory.id = 9;
        inventory.floorPrice = floor;
        inventory.metadata.passBack = std::move(passBack);
        container->id = 7;
        container->configurationID = "write-key";
    }

    // An endpoint that never gets a call here has no key in results. That is a different input
    // from answering with std::nullopt, which stores a response without seat bids.
    void answer(std::int64_t endpointId, const Answer& a) { results[endpointId] = response(endpointId, a); }

    // The callback fills either bid or failure, and completions counts its calls so that a missing
    // or repeated completion shows up.
    struct Outcome {
        std::optional<Bid> bid;
        std::optional<std::string> failure;
        std::vector<Batch> metrics;
        int completions = 0;
    };

    // The callback captures locals by reference, so this relies on selectWinner completing before
    // it returns.
    Outcome run() {
        auto collector = BatchController::shared();
        const std::size_t before = collector->pendingCount();
        Outcome outcome;
        std::size_t metricsAtCompletion = 0;
        const AuctionContext auction{
            .container = container, .inventoryID = inventory.id, .requestId = "REQ-1", .anonymousId = "anon-1"};
        AdNetworkApiClient::selectWinner(endpoints, results, inventory, platforms, auction, [&](Result<Bid> result) {
            ++outcome.completions;
            // Sampled inside the callback and compared with the count after the call: a metric
            // added only after completion would give, say, 3 here and 4 there.
            metricsAtCompletion = collector->pendingCount();
            if (const Bid* bid = result.ifSuccess()) outcome.bid = *bid;
            if (const auto* error = result.ifFailure()) outcome.failure = error->errorDescription();
        });
        auto records = collector->pendingRecords();
        // Skips what earlier auctions left pending: with 3 records before and 4 now, metrics holds
        // just the fourth. This needs the collector to keep its records in order and not to post
        // in between, which holds while the manual clock stands still.
        outcome.metrics.assign(records.begin() + static_cast<std::ptrdiff_t>(before), records.end());
        EXPECT_EQ(metricsAtCompletion, collector->pendingCount()) << "a metric is recorded before completion";
        return outcome;
    }
};

// One manual clock for the whole binary: the shared collector's delayed-post timer, armed by the first
// metric of any test, must wait on a clock that every later test still has.
class OneClock : public ::testing::Environment {
public:
    // GoogleTest calls this before the first test and TearDown after the last, so clock() may be
    // used only from within tests; outside them scoped_ is empty.
    void SetUp() override { scoped_.emplace(); }
    void TearDown() override { scoped_.reset(); }
    static platform::ManualClock& clock() { return scoped_->clock(); }

private:
    static inline std::optional<platform::ScopedManualClock> scoped_;
};
// Initialised before main runs, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it.
const auto* const kOneClock = ::testing::AddGlobalTestEnvironment(new OneClock);

using WinnerSelectionTest = ::testing::Test;

// Each row is a separate auction that must complete once and record one metric, either bidWinner
// or bidError.
TEST_F(WinnerSelectionTest, WinnerFollowsDirectDealFloorAndLastBidRules) {
    struct Case {
        const char* name;
        std::vector<PlatformSpec> platforms;
        std::optional<float> floor;
        std::vector<std::pair<std::int64_t, Answer>> answers;
        std::int64_t winnerEndpoint;  // 0: no winner
        float winnerPrice;
    };
    // Rows write the core endpoint's id as -1. In the last-bid row endpoint 1 offers {1, 5}, {}
    // and {2}; the empty seat is passed over, so its candidate is 2 rather than 5 and core wins
    // with 3. In the tie row the answers are given with 3 first, yet 5 wins because its platform
    // is listed first.
    const std::vector<Case> cases = {
        {"highest price wins", {{1, "a"}, {2, "b"}}, std::nullopt, {{1, {{{2.0f}}}}, {2, {{{3.0f}}}}}, 2, 3.0f},
        {"last bid of last seat bid with bids",
         {{1, "a"}},
         std::nullopt,
         {{1, {{{1.0f, 5.0f}, {}, {2.0f}}}}, {-1, {{{3.0f}}}}},
         -1,
         3.0f},
        {"earlier bids never compete", {{1, "a"}}, std::nullopt, {{1, {{{1.0f, 5.0f}, {}, {2.0f}}}}}, 1, 2.0f},
        {"direct deal alone counts",
         {{1, "a"}, {2, "dd", true}},
         std::nullopt,
         {{1, {{{9.0f}}}}, {2, {{{1.0f}}}}},
         2,
         1.0f},
        {"first direct deal only",
         {{2, "dd1", true}, {3, "dd2", true}},
         std::nullopt,
         {{2, {{{1.0f}}}}, {3, {{{9.0f}}}}},
         2,
         1.0f},
        {"failed direct deal leaves nothing", {{1, "a"}, {2, "dd", true}}, std::nullopt, {{1, {{{9.0f}}}}}, 0, 0},
        {"floor applies to a direct deal", {{2, "dd", true}}, 1.5f, {{2, {{{1.0f}}}}, {-1, {{{9.0f}}}}}, 0, 0},
        {"floor met exactly", {{1, "a"}, {2, "b"}}, 1.5f, {{1, {{{1.5f}}}}, {2, {{{1.49f}}}}}, 1, 1.5f},
        {"no floor: zero passes", {{1, "a"}}, std::nullopt, {{1, {{{0.0f}}}}}, 1, 0.0f},
        {"no floor: negative dropped", {{1, "a"}}, std::nullopt, {{1, {{{-0.01f}}}}}, 0, 0},
        {"absent seat bids", {{1, "a"}}, std::nullopt, {{1, std::nullopt}, {-1, {{{}, {}}}}}, 0, 0},
        {"tie goes to the first endpoint",
         {{5, "five"}, {3, "three"}},
         std::nullopt,
         {{3, {{{2.0f}}}}, {5, {{{2.0f}}}}, {-1, {{{2.0f}}}}},
         5,
         2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Auction auction(c.platforms, c.floor, std::nullopt);
        for (const auto& [id, answer] : c.answers) auction.answer(id, answer);
        auto outcome = auction.run();
        EXPECT_EQ(outcome.completions, 1);
        // Guards the front() call below; a failure here ends the whole test, including the
        // remaining rows.
        ASSERT_EQ(outcome.metrics.size(), 1u);
        const Batch& metric = outcome.metrics.front();
        EXPECT_EQ(metric.writeKey, "write-key@ios");
        EXPECT_EQ(metric.requestId, "REQ-1");
        EXPECT_EQ(metric.anonymousId, "anon-1");
        if (c.winnerEndpoint == 0) {
            EXPECT_FALSE(outcome.bid);
            EXPECT_EQ(outcome.failure, "No available Ad");
            ASSERT_EQ(metric.name, BatchType::bidError);
            const auto* error = metric.context.adData->ifBidError();
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->errorCode, "04");
            EXPECT_EQ(error->errorReason, "NO_CONTENT");
            EXPECT_EQ(error->bidRequestId, "REQ-1");
            EXPECT_FALSE(error->dspId);
            EXPECT_FALSE(error->dspName);
            EXPECT_TRUE(error->inventoryIds.empty());
            continue;
        }
        ASSERT_TRUE(outcome.bid);
        EXPECT_EQ(outcome.bid->price, c.winnerPrice);
        // Searching with rfind at position 0 is a prefix test. The closing dash keeps endpoint 1
        // from matching an id such as bid-10-0.
        EXPECT_EQ(outcome.bid->id.rfind("bid-" + std::to_string(c.winnerEndpoint) + "-", 0), 0u) << outcome.bid->id;
        EXPECT_EQ(outcome.bid->requestId, "REQ-1");
        ASSERT_EQ(metric.name, BatchType::bidWinner);
        const auto* winner = metric.context.adData->ifBidWinner();
        ASSERT_NE(winner, nullptr);
        EXPECT_EQ(winner->id, outcome.bid->id);
        EXPECT_EQ(winner->price, c.winnerPrice);
        EXPECT_EQ(winner->adMarkup, outcome.bid->adMarkup);
        EXPECT_EQ(winner->containerId, 7);
        EXPECT_EQ(winner->inventoryId, 9);
        EXPECT_FALSE(winner->isHeaderBidding);
        if (c.winnerEndpoint == Endpoint::kCoreID) {
            EXPECT_FALSE(winner->dspId);
            EXPECT_FALSE(winner->dspName);
        } else {
            EXPECT_EQ(winner->dspId, c.winnerEndpoint);
        }
    }
}

// The platform has no name and is flagged for header bidding, so both the missing name and the
// fixed false flag can be seen in the metric.
TEST_F(WinnerSelectionTest, WinnerMetricNamesThePlatformRecordNotTheEndpoint) {
    Auction auction({{1, std::nullopt, false, true}}, std::nullopt, std::nullopt);
    auction.answer(1, {{{4.0f}}});
    auto outcome = auction.run();
    ASSERT_EQ(outcome.metrics.size(), 1u);
    const auto* winner = outcome.metrics.front().context.adData->ifBidWinner();
    ASSERT_NE(winner, nullptr);
    EXPECT_EQ(winner->dspId, 1);
    EXPECT_FALSE(winner->dspName) << "no \"unknown\" fallback here";
    EXPECT_FALSE(winner->isHeaderBidding) << "recorded false even for a header-bidding platform";
}

// The only bid, 0.5, is below the floor of 1, so the passback markup becomes a made-up bid. Its
// price of 0 is not held against that floor, and a single space is enough to count as markup.
TEST_F(WinnerSelectionTest, PassbackStandsInWithoutAMetric) {
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    Auction auction({{1, "a"}}, 1.0f, " ");
    auction.answer(1, {{{0.5f}}});
    auto outcome = auction.run();
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.metrics.empty());
    ASSERT_TRUE(outcome.bid);
    EXPECT_EQ(outcome.bid->price, 0.0f);
    EXPECT_EQ(outcome.bid->adMarkup, " ");
    EXPECT_EQ(outcome.bid->requestId, "REQ-1");
    EXPECT_TRUE(std::regex_match(outcome.bid->id, uuid)) << outcome.bid->id;
    EXPECT_TRUE(std::regex_match(outcome.bid->impressionID, uuid)) << outcome.bid->impressionID;
    // The bid and its impression each need a UUID of their own, not one shared value.
    EXPECT_NE(outcome.bid->id, outcome.bid->impressionID);
    EXPECT_FALSE(outcome.bid->winURL);

    // No endpoint answers this auction, so there is no candidate to choose from.
    Auction empty({{1, "a"}}, std::nullopt, "");
    outcome = empty.run();
    EXPECT_EQ(outcome.failure, "No available Ad") << "empty passback markup counts as none";
    ASSERT_EQ(outcome.metrics.size(), 1u);
    EXPECT_EQ(outcome.metrics.front().name, BatchType::bidError);
}

// Takes metrics in place of the collector while it lives; the collector is the sink again afterwards.
class RecordingSink : public BidMetricSink {
public:
    struct Metric {
        BatchType name;
        std::string writeKey;
        std::optional<AdData> data;
    };
    // The request and anonymous ids are not kept, since the tests read only the name, key and
    // data.
    void addBatch(BatchType name, const std::string& writeKey, const std::string& requestId, std::optional<AdData> data,
                  const std::string& anonymousId) override {
        metrics.push_back({name, writeKey, std::move(data)});
    }
    std::vector<Metric> metrics;
};

TEST_F(WinnerSelectionTest, MetricsGoToTheRegisteredSinkAndAreDroppedWithoutOne) {
    auto collector = BatchController::shared();
    const std::size_t pendingBefore = collector->pendingCount();
    Auction auction({{1, "a"}}, std::nullopt, std::nullopt);
    auction.answer(1, {{{4.0f}}});
    // Calls selectWinner directly instead of through run(), whose bookkeeping reads the collector
    // and would miss metrics sent to another sink.
    auto select = [&](int& completions) {
        const AuctionContext context{.container = auction.container,
                                     .inventoryID = auction.inventory.id,
                                     .requestId = "REQ-2",
                                     .anonymousId = "anon-2"};
        AdNetworkApiClient::selectWinner(auction.endpoints, auction.results, auction.inventory, auction.platforms,
                                         context, [&](Result<Bid>) { ++completions; });
    };

    auto sink = std::make_shared<RecordingSink>();
    BidMetricSink::setShared(sink);
    int completions = 0;
    select(completions);
    ASSERT_EQ(sink->metrics.size(), 1u);
    EXPECT_EQ(sink->metrics[0].name, BatchType::bidWinner);
    EXPECT_EQ(sink->metrics[0].writeKey, "write-key") << "the sink gets the key without the collector's suffix";
    ASSERT_TRUE(sink->metrics[0].data && sink->metrics[0].data->ifBidWinner());
    EXPECT_EQ(sink->metrics[0].data->ifBidWinner()->price, 4.0f);

    sink.reset();  // held weakly: once gone, metrics go nowhere and the auction still completes
    select(completions);
    EXPECT_EQ(completions, 2);
    // Covers both selections so far: neither the one sent to the sink nor the dropped one may
    // reach the collector.
    EXPECT_EQ(collector->pendingCount(), pendingBefore);

    // Besides proving that recording resumes, this restores the sink that other tests count on.
    BidMetricSink::setShared(collector);
    select(completions);
    EXPECT_EQ(collector->pendingCount(), pendingBefore + 1);
}

// Exercises collectBids, bidsAboveFloor and sortBidsByPrice on their own, without an auction
// around them.
TEST_F(WinnerSelectionTest, HelpersKeepOneCandidatePerEndpointAndRankStably) {
    BidResults results;
    results[4] = response(4, {{{1.0f}, {7.0f}}});
    results[2] = response(2, {{{3.0f}}});
    AdNetworkApiClient::CandidateBids candidates;
    // Endpoint 4 starts with 9, but its answer ends in a seat with 7, so the lower price must
    // replace the higher one.
    candidates[4] = response(4, {{{9.0f}}}).seatBids->front().bids.front();
    AdNetworkApiClient::collectBids(results, candidates);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates.at(4).price, 7.0f) << "an answer's candidate replaces what was there";

    Inventory inventory;
    // The floor is inclusive: at 3 both 3 and 7 pass, while 3.5 leaves only 7.
    inventory.floorPrice = 3.0f;
    auto passing = AdNetworkApiClient::bidsAboveFloor(candidates, inventory);
    EXPECT_EQ(passing.size(), 2u);
    inventory.floorPrice = 3.5f;
    EXPECT_EQ(AdNetworkApiClient::bidsAboveFloor(candidates, inventory).size(), 1u);

    // Prices are 3, 7 and 3, so the order becomes 2, 1, 3. Entries 1 and 3 tie and must keep their
    // relative order.
    AdNetworkApiClient::RankedBids ranked = {{1, candidates.at(2)}, {2, candidates.at(4)}, {3, candidates.at(2)}};
    AdNetworkApiClient::sortBidsByPrice(ranked);
    EXPECT_EQ(ranked[0].first, 2);
    EXPECT_EQ(ranked[1].first, 1);
    EXPECT_EQ(ranked[2].first, 3);
}

TEST_F(WinnerSelectionTest, TheSharedCollectorStillPostsAfterEverySelection) {
    testing::TestHTTPServer collector;
    collector.route("POST", "/v1/b", testing::ScriptedResponse::text("ok"));
    ASSERT_TRUE(collector.start());
    ASSERT_TRUE(setEndpointHostOverride(collector.baseURL()));
    // Both the host override and this session are shared state, so they are undone at the end,
    // when the local server goes away.
    Session::setSharedInstance(Session::make());

    Auction auction({{1, "a"}}, std::nullopt, std::nullopt);
    auction.answer(1, {{{4.0f}}});
    auction.run();
    const std::size_t pending = BatchController::shared()->pendingCount();
    ASSERT_GT(pending, 0u);
    // Whatever earlier tests recorded, the delayed post comes kPostDelay after this metric and takes it all.
    OneClock::clock().advance(BatchController::kPostDelay);
    // A single request must carry all the pending records; 20 seconds bounds the wait.
    EXPECT_TRUE(
        platform::RunLoop::main().runUntil([&] { return collector.requestCount() == 1; }, std::chrono::seconds(20)));
    // Lets work still queued on the main loop finish after the request arrives, before the pending
    // count is read.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(BatchController::shared()->pendingCount(), 0u);

    Session::setSharedInstance(nullptr);
    setEndpointHostOverride(std::nullopt);
}

}  // namespace
}  // namespace orbelan
