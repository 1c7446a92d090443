// Auctions against real loopback bidders: the fan-out, the winner selection and the bid metrics,
// from the bodies the bidders receive to the one body the event collector receives.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Core/Store.h"
#include "orbelan/Environment.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/PostBid.h"
#include "orbelan/Storage/BatchController.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/DispatchTimer.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Shutdown.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonReader.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/ThreadName.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using platform::JsonValue;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::TestHTTPServer;

// Runs whole auctions from the main thread against one local HTTP server that plays the bidders,
// the core and the metrics collector. The fixture scripts the server and builds a container; an
// auction then goes from targets to a fan-out to winner selection, while the test thread pumps the
// main run loop until the callback has run. Metrics gather in the process-wide collector and leave
// it only when the manual clock is advanced, so a test must drain them or the next one starts with
// leftovers. The last test also counts threads and shuts the thread runtime down, so its steps
// must stay in order.
constexpr auto kFlowBound = 20s;

// The outer list is the seats, the inner one each seat's bids as id and price. An empty seat still
// yields {"bid":[]}, which lets a test place a seat without bids between two others. Prices go
// through std::to_string, so 9.0 is written as 9.000000. Ids are pasted in unescaped and must hold
// no quotes or backslashes.
std::string bidResponseJSON(const std::vector<std::vector<std::pair<std::string, double>>>& seats) {
    std::string json = R"({"id":"resp","seatbid":[)";
    for (std::size_t s = 0; s < seats.size(); ++s) {
        json += s ? "," : "";
        json += R"({"bid":[)";
        for (std::size_t b = 0; b < seats[s].size(); ++b) {
            json += b ? "," : "";
            json += R"({"id":")" + seats[s][b].first + R"(","impid":"1","price":)" +
                    std::to_string(seats[s][b].second) + R"(,"adm":"<ad )" + seats[s][b].first + R"(>"})";
        }
        json += "]}";
    }
    return json + "]}";
}

// The delay runs in real time, not on the fixture's manual clock: the slow bidder's 300 ms pass
// while a test never advances that clock.
ScriptedResponse json(std::string body, std::chrono::milliseconds delay = 0ms) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(body);
    response.delay = delay;
    return response;
}

// A parse failure is recorded but does not stop the test, so an empty value is returned in place
// of dereferencing a failed result.
JsonValue parsed(const std::string& text) {
    auto value = platform::readJson(text);
    EXPECT_TRUE(value.hasValue()) << text;
    return value ? *value : JsonValue();
}

// Serves both lists of a container: directory entries pass a URL, inventory entries leave it out
// and pass the deal flags instead. Sharing its name with the platform namespace is harmless,
// because name lookup before :: ignores functions.
DemandSidePlatform platform(std::int64_t id, std::optional<std::string> name, std::optional<std::string> url = {},
                            std::int64_t directDeal = 0, std::int64_t headerBidding = 0) {
    DemandSidePlatform p;
    p.id = id;
    p.name = std::move(name);
    p.url = std::move(url);
    p.directDeal = directDeal;
    p.headerBidding = headerBidding;
    return p;
}

// What one auction gave back.
struct AuctionOutcome {
    std::string requestId;
    std::optional<Result<Bid>> result;
    // Counts calls of the fan-out's callback rather than noting that one came, so a second call
    // for the same auction shows up as 2.
    int completions = 0;
    bool completedOnMain = false;
    // How many results the fan-out handed over, taken before the winner is selected.
    std::size_t answers = 0;
};

// Owns the server, the manual clock and the container that the tests run on. The endpoint override
// and the shared session are process-wide: SetUp installs both, and TearDown clears the override.
// The shared metric collector is not reset here, so tests that record metrics have to let it
// upload them.
class AuctionFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.route("POST", "/dsp/direct", json(bidResponseJSON({{{"direct-1", 1.0}}})));
        server_.route("POST", "/dsp/slow", json(bidResponseJSON({{{"slow-1", 9.0}}}), 300ms));
        server_.route("POST", "/dsp/broken", ScriptedResponse::text("down", 500));
        // Well-formed JSON whose bid has an id but no price, so it passes the JSON reader and
        // fails only as a bid. The flow test expects a bid error for platform 50, which is sent
        // here.
        server_.route("POST", "/dsp/garbage", json(R"({"id":"resp","seatbid":[{"bid":[{"id":"x"}]}]})"));
        // The core's first seat holds the highest price, but only its last bid of its last seat counts.
        server_.route("POST", "/core",
                      json(bidResponseJSON({{{"core-1", 7.0}, {"core-2", 12.0}}, {}, {{"core-3", 6.0}}})));
        server_.route("POST", "/v1/b", ScriptedResponse::text("ok"));
        // The server must be running before its base URL is read for the override. The override
        // also brings the metric uploads to this server, where the tests find them under /v1/b.
        ASSERT_TRUE(server_.start());
        ASSERT_TRUE(setEndpointHostOverride(server_.baseURL()));
        Session::setSharedInstance(Session::make());

        container_.id = 77;
        container_.configurationID = "ad-write-key";
        container_.core.url = server_.url("/core");
        // The directory: it alone carries the bidding URLs. The inventories below name platforms
        // by id without a URL, and makeAuctionTargets brings the two together.
        container_.platforms = std::vector<DemandSidePlatform>{platform(10, "direct", server_.url("/dsp/direct")),
                                                               platform(20, "slow", server_.url("/dsp/slow")),
                                                               platform(30, "broken", server_.url("/dsp/broken")),
                                                               platform(50, std::nullopt, server_.url("/dsp/garbage"))};
        // Inventory 1 covers a direct deal (10), a header bidder that fails (30) and a slow high
        // bid (20) that must lose to the deal.
        Inventory withDirectDeal;
        withDirectDeal.id = 1;
        // 40 is in no directory entry, so it has no bidding URL.
        withDirectDeal.platforms =
            std::vector<DemandSidePlatform>{platform(20, "slow"), platform(10, "direct", {}, 1),
                                            platform(30, "broken", {}, 0, 1), platform(40, "lost")};
        Inventory open;
        open.id = 2;
        // With no direct deal here, price decides above the floor: the slow 9.0 beats the core's
        // 6.0, and both clear 2.0.
        open.floorPrice = 2.0f;
        open.platforms = std::vector<DemandSidePlatform>{platform(50, std::nullopt), platform(20, "slow")};
        container_.inventories = {withDirectDeal, open};
    }

    // The override goes first, so that no endpoint still points at the server when it stops.
    void TearDown() override {
        setEndpointHostOverride(std::nullopt);
        server_.stop();
    }

    // Runs one auction as the ad-request pipeline does: platform list with directory URLs,
    // endpoints, fan-out, and winner selection on the main queue once every post-bid is in.
    AuctionOutcome runAuction(std::int64_t inventoryId, std::optional<JsonValue> context) {
        // The auction works on a snapshot of the fixture's container, shared with callbacks that
        // run later, so a test may change container_ between auctions.
        auto container = std::make_shared<const Container>(container_);
        // An id that matches no inventory leaves this default-constructed one in use, and no
        // failure is reported here.
        Inventory inventory;
        for (const auto& candidate : container->inventories) {
            if (candidate.id == inventoryId) {
                inventory = candidate;
                break;
            }
        }
        auto targets = std::make_shared<AuctionTargets>(makeAuctionTargets(*container, inventory));

        BidRequest request = AdNetworkApiClient::shared().makeBidRequest(std::nullopt);
        // Without a context the extension is left as makeBidRequest built it, which is how the
        // second auction checks that no context key is sent.
        if (context) request.ext->context = *context;
        request.user.id = kAnonymousId;
        // Held by shared pointer because the callbacks own it too: one that arrives after the wait
        // below has timed out still writes to a live object.
        auto outcome = std::make_shared<AuctionOutcome>();
        outcome->requestId = request.id;
        const AuctionContext auction{
            .container = container, .inventoryID = inventoryId, .requestId = request.id, .anonymousId = kAnonymousId};
        // Captures by copy, since the callback outlives the statement that starts the fan-out. The
        // completion count rises here and not in the winner callback, so the result may still be
        // empty when the count reaches 1.
        fanOut(targets->endpoints, request, auction, [=](BidResults results) {
            ++outcome->completions;
            outcome->answers = results.size();
            outcome->completedOnMain = platform::isMainThread();
            AdNetworkApiClient::selectWinner(targets->endpoints, results, inventory, targets->platforms, auction,
                                             [outcome](Result<Bid> result) { outcome->result = std::move(result); });
        });
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. Waiting
        // ends at the first completion; the idle run after it gives winner selection, and any
        // wrongful second completion, the chance to land before the outcome is copied.
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return outcome->completions > 0; }, kFlowBound));
        platform::RunLoop::main().runUntilIdle(kFlowBound);
        return *outcome;
    }

    // Requests the bidders received for one auction, by path.
    std::map<std::string, JsonValue> bodiesOf(const std::string& requestId) const {
        // Keyed by path, so several requests of one auction to the same path collapse into one
        // entry. That suits inventories 1 and 2, where each bidder has its own path, but not the
        // crowded one, whose 24 platforms share /dsp/fast.
        std::map<std::string, JsonValue> bodies;
        for (const auto& request : server_.requests()) {
            if (request.path == "/v1/b") continue;
            JsonValue body = parsed(request.body);
            // The request id tells one auction's bodies from another's, as the server keeps the
            // requests of both.
            if (body.find("id") && *body.find("id") == JsonValue(requestId)) bodies[request.path] = body;
        }
        return bodies;
    }

    static constexpr const char* kAnonymousId = "anon-42";
    // Time stands still for the metric upload until a test advances it, so records stay pending
    // and can be inspected. Being declared first, the clock is destroyed after the server and the
    // container.
    platform::ScopedManualClock clock_;
    TestHTTPServer server_;
    Container container_;
};

// Null when there is no impression or the first one has no ext. The result points into the given
// body, which must therefore outlive it.
const JsonValue* impressionExt(const JsonValue& body) {
    const JsonValue* imps = body.find("imp");
    if (imps == nullptr || imps->ifArray() == nullptr || imps->ifArray()->empty()) return nullptr;
    return imps->ifArray()->front().find("ext");
}

TEST_F(AuctionFlowTest, FanOutSelectionAndMetricsEndInOneUpload) {
    auto collector = BatchController::shared();
    // The collector is shared by the whole process; records left by an earlier test would break
    // the per-auction counts below, so the test stops at once if there are any.
    ASSERT_EQ(collector->pendingCount(), 0u);
    const JsonValue context(JsonValue::Object{{"section", "sport"}});

    // Direct deal present: its 1.0 wins over the slow 9.0 and the core's bids.
    AuctionOutcome first = runAuction(1, context);
    EXPECT_EQ(first.completions, 1);
    EXPECT_TRUE(first.completedOnMain);
    ASSERT_TRUE(first.result && first.result->isSuccess());
    EXPECT_EQ(first.result->value().id, "direct-1");
    EXPECT_EQ(first.result->value().requestId, first.requestId);

    // No direct deal, floor 2.0: the slow 9.0 beats the core, whose candidate is its last bid (6.0).
    AuctionOutcome second = runAuction(2, std::nullopt);
    EXPECT_EQ(second.completions, 1);
    EXPECT_TRUE(second.completedOnMain);
    ASSERT_TRUE(second.result && second.result->isSuccess());
    EXPECT_EQ(second.result->value().id, "slow-1");

    // What the bidders received: no impression ext for platforms; the exchange extension for core.
    auto firstBodies = bodiesOf(first.requestId);
    // Inventory 1 has four platforms; without 40, three remain and the core makes four.
    ASSERT_EQ(firstBodies.size(), 4u) << "direct, slow, broken and core; the platform without URL sends nothing";
    for (const auto& [path, body] : firstBodies) {
        if (path == "/core") continue;
        EXPECT_EQ(impressionExt(body), nullptr) << path;
        EXPECT_EQ(*body.find("ext")->find("context"), context) << path;
        EXPECT_EQ(*body.find("user")->find("id"), JsonValue(kAnonymousId));
    }
    const JsonValue* coreExt = impressionExt(firstBodies.at("/core"));
    ASSERT_NE(coreExt, nullptr);
    // Compares the whole extension, so an additional key fails as surely as a missing one.
    // Platforms get the context in the request's own ext, while the core gets it here, inside the
    // impression's.
    EXPECT_EQ(*coreExt, JsonValue(JsonValue::Object{{"prebid", JsonValue::Object{}},
                                                    {"velmox", JsonValue::Object{{"header_bids", JsonValue::Array{}},
                                                                                 {"container_id", 77},
                                                                                 {"inventory_id", 1}}},
                                                    {"context", context}}));
    auto secondBodies = bodiesOf(second.requestId);
    // The garbage bidder, the slow one and the core.
    ASSERT_EQ(secondBodies.size(), 3u);
    const JsonValue* secondCoreExt = impressionExt(secondBodies.at("/core"));
    ASSERT_NE(secondCoreExt, nullptr);
    EXPECT_EQ(secondCoreExt->find("context"), nullptr) << "no context, no context key";

    // The metrics, in the order they were recorded.
    std::vector<Batch> records = collector->pendingRecords();
    std::map<std::string, std::vector<Batch>> byRequest;
    for (const auto& record : records) {
        EXPECT_EQ(record.writeKey, "ad-write-key@ios");
        EXPECT_EQ(record.anonymousId, kAnonymousId);
        byRequest[record.requestId].push_back(record);
    }
    ASSERT_EQ(byRequest.size(), 2u);

    // An ASSERT inside this lambda leaves only the lambda, so the test goes on after a failed
    // check. In the expected errors, an empty reason means that any non-empty text will do.
    auto check = [&](const AuctionOutcome& outcome, std::size_t endpoints,
                     const std::map<std::int64_t, std::string>& expectedErrors) {
        const auto& metrics = byRequest[outcome.requestId];
        std::size_t requests = 0;
        std::map<std::int64_t, std::string> errors;
        std::size_t winners = 0;
        // Every post's metric comes before any answer's, however fast an answer is.
        std::size_t lastPost = 0;
        // Starts past the end, so that an auction without answers still passes the order check.
        // With five posts at indexes 0 to 4, the first answer or error may come at 5 at the
        // earliest; that includes the error of platform 40, which is never sent anything.
        std::size_t firstAnswer = metrics.size();
        for (std::size_t i = 0; i < metrics.size(); ++i) {
            const auto& adData = metrics[i].context.adData;
            if (adData && adData->ifBidRequest()) lastPost = i;
            if (adData && (adData->ifBidResponse() || adData->ifBidError())) firstAnswer = std::min(firstAnswer, i);
        }
        EXPECT_LT(lastPost, firstAnswer);
        for (const auto& metric : metrics) {
            ASSERT_TRUE(metric.context.adData);
            if (metric.context.adData->ifBidRequest()) {
                EXPECT_EQ(metric.name, BatchType::bidRequest);
                ++requests;
            } else if (const auto* error = metric.context.adData->ifBidError()) {
                EXPECT_EQ(metric.name, BatchType::bidError);
                EXPECT_EQ(error->errorCode, "00");
                EXPECT_EQ(error->bidRequestId, outcome.requestId);
                EXPECT_TRUE(error->inventoryIds.empty());
                ASSERT_TRUE(error->dspId);
                // Errors are stored by platform id, so a second error for the same platform would
                // replace the first and not raise the size compared below.
                errors[*error->dspId] = error->errorReason;
                // Platform 30 is the only one set up with the header bidding flag, and its error
                // must carry it on.
                if (*error->dspId == 30) {
                    EXPECT_TRUE(error->isHeaderBidding);
                }
                // Platform 50 has no name, and the metric must say so with a fixed word.
                if (*error->dspId == 50) {
                    EXPECT_EQ(error->dspName, "unknown");
                }
            } else if (metric.context.adData->ifBidWinner()) {
                ++winners;
                // Compares addresses, not contents: it holds only if this very record is the last
                // in the vector. That works because both sides refer to the same vector, not to
                // copies.
                EXPECT_EQ(&metric, &metrics.back()) << "the winner is the auction's last metric";
            }
        }
        EXPECT_EQ(requests, endpoints);
        EXPECT_EQ(winners, 1u);
        ASSERT_EQ(errors.size(), expectedErrors.size());
        for (const auto& [id, reason] : expectedErrors) {
            ASSERT_TRUE(errors.count(id)) << id;
            if (!reason.empty()) {
                EXPECT_EQ(errors[id], reason) << id;
            }
            EXPECT_FALSE(errors[id].empty()) << id;
        }
    };
    // Five endpoints are the four platforms and the core: a platform without a URL still counts
    // and gets its bidRequest metric. It then appears as an error next to the bidder that answered
    // 500.
    check(first, 5, {{30, "Not yet implemented: Invalid 500"}, {40, ""}});
    check(second, 3, {{50, ""}});

    // Each endpoint's bidRequest metric matches exactly what that endpoint received.
    for (const auto* outcome : {&first, &second}) {
        // The comparison runs one way, from received bodies to metrics. In the first auction five
        // metrics face four bodies, because platform 40 has a metric but no request.
        std::vector<JsonValue> sent;
        for (const auto& metric : byRequest[outcome->requestId]) {
            if (const BidRequest* request = metric.context.adData->ifBidRequest()) {
                auto json = platform::json::encode(*request);
                ASSERT_TRUE(json.hasValue());
                sent.push_back(*json);
            }
        }
        for (const auto& [path, body] : bodiesOf(outcome->requestId)) {
            EXPECT_NE(std::find(sent.begin(), sent.end(), body), sent.end()) << path << " got what its metric shows";
        }
    }

    // Nothing is uploaded until 5.0 s after the last metric; then one body carries every record in order.
    const std::size_t beforeUpload = server_.requestCount();
    // The upload is due at 5000 ms, so 4900 ms stops just short of it and the 100 ms below reach
    // it exactly. The idle run in between gives an early upload the chance to show up.
    clock_.advance(4900ms);
    platform::RunLoop::main().runUntilIdle(kFlowBound);
    EXPECT_EQ(server_.requestCount(), beforeUpload);
    clock_.advance(100ms);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return server_.requestCount() > beforeUpload; }, kFlowBound));
    // The server has the request before the client has handled its answer; the idle run lets the
    // answer arrive, and only then is the collector expected to be empty.
    platform::RunLoop::main().runUntilIdle(kFlowBound);
    EXPECT_EQ(collector->pendingCount(), 0u);

    std::vector<RecordedRequest> uploads;
    for (const auto& request : server_.requests()) {
        if (request.path == "/v1/b") uploads.push_back(request);
    }
    // One body for both auctions, since they share a write key and neither let the clock move.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].headers.value("Content-Type"), "text/plain");
    JsonValue body = parsed(uploads[0].body);
    ASSERT_TRUE(body.find("writeKey") && body.find("writeKey")->ifString());
    EXPECT_EQ(*body.find("writeKey"), JsonValue("ad-write-key@ios"));
    EXPECT_EQ(*body.find("typeSDK"), JsonValue("adnetwork"));
    const JsonValue::Array* batch = body.find("batch")->ifArray();
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->size(), records.size());
    // Compares by index, so the batch must keep the order of recording and not merely hold the
    // same records.
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto expected = platform::json::encode(records[i]);
        ASSERT_TRUE(expected.hasValue());
        EXPECT_EQ((*batch)[i], *expected) << "record " << i;
    }
}

TEST_F(AuctionFlowTest, AnswersDeliveredOnAConcurrentQueueAreAllKept) {
    constexpr int kBidders = 24;
    server_.route("POST", "/dsp/fast", json(bidResponseJSON({{{"fast", 3.0}}})));
    Inventory crowded;
    crowded.id = 3;
    for (int i = 0; i < kBidders; ++i) {
        // Ids 100 to 123 go into both the directory, with the URL, and the inventory, without it.
        // They share one path, so the answers arrive close together.
        container_.platforms->push_back(platform(100 + i, "fast", server_.url("/dsp/fast")));
        // The platform list starts out as an empty optional; this gives it a vector on the first
        // pass and keeps its contents on later ones.
        crowded.platforms = crowded.platforms.value_or(std::vector<DemandSidePlatform>{});
        crowded.platforms->push_back(platform(100 + i, "fast"));
    }
    container_.inventories.push_back(crowded);

    // The fan-out handles answers on its serial queue; a caller of postBid may give a concurrent one.
    auto handlers = platform::OperationQueue::make("answers");
    // Up to eight answer handlers may run at once, so the results box has to take additions from
    // several threads without losing one.
    handlers->setMaxConcurrentOperationCount(8);
    auto container = std::make_shared<const Container>(container_);
    const AuctionTargets targets = makeAuctionTargets(*container, crowded);
    for (int round = 0; round < 3; ++round) {
        BidRequest request = AdNetworkApiClient::shared().makeBidRequest(std::nullopt);
        // The queue, the group and the results box are given explicitly because postBid is called
        // directly here; runAuction leaves them out and lets fanOut handle them. Each round has
        // its own group and box, so counts do not run over from one round to the next.
        auto auction =
            std::make_shared<AuctionContext>(AuctionContext{.container = container,
                                                            .inventoryID = crowded.id,
                                                            .requestId = request.id,
                                                            .anonymousId = kAnonymousId,
                                                            .callbackQueue = CallbackQueue::operation(handlers),
                                                            .group = platform::DispatchGroup::make(),
                                                            .results = std::make_shared<BidResultsBox>()});
        for (const auto& endpoint : targets.endpoints) AdNetworkApiClient::postBid(endpoint, request, auction);
        bool joined = false;
        // Registered after the posts have been started, because a group with nothing outstanding
        // would notify straight away. The results are read only after this has run.
        auction->group->notify(platform::DispatchQueue::main(), [&] { joined = true; });
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return joined; }, kFlowBound));
        // 24 platforms and the core make 25; a smaller number means an answer was lost.
        EXPECT_EQ(auction->results->take().size(), std::size_t(kBidders + 1)) << "every platform and the core answered";
    }
    // Through the fan-out as well.
    AuctionOutcome outcome = runAuction(3, std::nullopt);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.completedOnMain);
    EXPECT_EQ(outcome.answers, std::size_t(kBidders + 1));
    ASSERT_TRUE(outcome.result && outcome.result->isSuccess());
    // Let the collector post what these auctions recorded, so that no timer is left on this test's clock.
    clock_.advance(BatchController::kPostDelay);
    // The collector is shared, and the flow test demands that it be empty at its start, so the
    // wait is for zero pending records and not merely for a request.
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([] { return BatchController::shared()->pendingCount() == 0; }, kFlowBound));
}

struct Counter : State {
    int value = 0;
};
// The state comes in by value: the reducer changes its own copy and returns it as the new state.
struct Increment : Action<Counter> {
    Counter reduce(Counter state) const override {
        ++state.value;
        return state;
    }
};
struct Listener : Subscriber {};

TEST_F(AuctionFlowTest, AProcessThatUsedEveryPartRunsOnThePoolTheTimerAndOneNetworkThread) {
    // Auctions over the shared session, their metrics and their upload.
    auto collector = BatchController::shared();
    runAuction(1, std::nullopt);
    runAuction(2, std::nullopt);
    const std::size_t beforeUpload = server_.requestCount();
    clock_.advance(BatchController::kPostDelay);
    // This upload happens while the server is still up and before the clock is swapped further
    // down.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return server_.requestCount() > beforeUpload; }, kFlowBound));

    // Stores with subscribers on queues of their own, many queues, a timer on the real clock, operations.
    std::vector<std::shared_ptr<Store>> stores;
    std::vector<std::shared_ptr<platform::DispatchQueue>> queues;
    auto listener = std::make_shared<Listener>();
    auto group = platform::DispatchGroup::make();
    // Each store gets a queue of its own, so a design with one thread for each store or queue
    // would add at least 50 threads and break the budget below.
    for (int i = 0; i < 50; ++i) {
        stores.push_back(std::make_shared<Store>());
        queues.push_back(platform::DispatchQueue::make("subscriber"));
        stores.back()->provide(Counter{});
        group->enter();
        // Each store enters the group once and is dispatched to once, so its callback must run
        // exactly once to balance the group.
        stores.back()->subscribe<Counter>(listener, false, queues.back(), [group](Counter) { group->leave(); });
        stores.back()->dispatch(Increment{});
    }
    auto operations = platform::OperationQueue::make("operations");
    for (int i = 0; i < 20; ++i) {
        group->enter();
        CallbackQueue::operation(operations).execute([group] { group->leave(); });
    }
    auto timer = platform::DispatchTimer::make(queues.front());
    // Entered before the timer is resumed, so that a quick firing cannot leave the group ahead of
    // its entry. With the 50 stores and 20 operations this makes 71 entries to wait for.
    group->enter();
    timer->setEventHandler([group] { group->leave(); });
    {
        // On the real clock, so that the timer thread runs too.
        const auto manual = platform::Clock::current();
        platform::Clock::setCurrent(nullptr);
        timer->schedule(std::chrono::milliseconds(1));
        platform::Clock::setCurrent(manual);
    }
    timer->resume();
    // Blocks the main thread without running its loop, so none of the work in the group may depend
    // on the main queue.
    ASSERT_TRUE(group->wait(kFlowBound));
    timer->cancel();
    platform::RunLoop::main().runUntilIdle(kFlowBound);
    // Stopped before counting, so that the server's own threads do not use up the budget. TearDown
    // calls stop again.
    server_.stop();

    // The main thread, the pool's workers, the timer thread and at most one network thread still winding
    // down; nothing for each store, queue, session or collector.
    const std::size_t runtime = testing::runtimeThreadAllowance();
    // One main thread, the pool, one timer thread and one network thread, plus what the runtime
    // itself needs. With a pool of 4 and an allowance of 0 that is 7.
    const std::size_t budget = 1 + platform::WorkerPool::shared().size() + 1 + 1 + runtime;
    EXPECT_LE(testing::threadCountSettlingAt(budget), budget);
    // The budget tolerates one network thread, but only while it winds down; this demands that it
    // does go away.
    EXPECT_EQ(testing::threadCountNamedSettlingAt(platform::kNetworkThreadName, 0), 0u);

    // Comes last, because the steps above need the pool and the timer. Afterwards only the main
    // thread and the runtime's allowance may remain.
    ASSERT_TRUE(platform::shutdownThreads());
    EXPECT_LE(testing::threadCountSettlingAt(1 + runtime), 1 + runtime);
}

}  // namespace
}  // namespace orbelan
