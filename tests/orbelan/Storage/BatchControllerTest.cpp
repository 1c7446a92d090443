/*
 * Drives the controller that gathers ad metrics and uploads them in batches, with a loopback HTTP
 * server as collector and a clock that moves only when a test advances it. Metrics wait in a
 * pending list and leave together in one POST, either after five seconds without a new one or as
 * soon as the list's JSON reaches a byte limit. The tests therefore add records, advance the
 * clock, drain the main queue, and then read what the server received. The list belongs to the
 * main queue: records added on other threads are handed over to it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/Environment.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/Client/StringParsePipeline.h"
#include "orbelan/Storage/BatchController.h"
#include "orbelan/Storage/PostBatchRequest.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/json/Coding.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"
#include "platform/system/Console.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using platform::JsonValue;
using platform::RunLoop;

// The longest a wait on the main queue may last; a wait ends sooner, once its condition holds or
// the queue is idle.
constexpr auto kBound = 20s;

// Fixed values, so that the posted bodies do not depend on the machine that runs the tests.
Batch::Context testContext() {
    Batch::Context context;
    context.app = {"1.0", "Host", "com.example.host", "1"};
    context.device = {"unknown", "Apple", "Computer", "Computer", "Linux"};
    context.locale = "en-US";
    context.screen = {"390.0", "844.0"};
    context.timezone = "UTC";
    return context;
}

// The tests steer a record through these two arguments: a long markup makes it big, and an
// infinite price makes it impossible to encode as JSON. An empty markup assigns nothing.
AdData winner(float price, std::string markup = {}) {
    AdData::BidWinner value{"bid", "imp", price, std::nullopt, 3, "dsp", false, 7, 9};
    if (!markup.empty()) value.adMarkup = std::move(markup);
    return AdData::bidWinner(std::move(value));
}

class BatchControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The wall clock is set in UTC, so the process zone must be UTC too for the timestamp text
        // expected below to hold on any machine.
        setenv("TZ", "UTC", 1);
        tzset();
        collector_.route("POST", "/v1/b", [this](const testing::RecordedRequest&) {
            testing::ScriptedResponse response;
            response.body = "ok";
            // Read anew at each request, so a test can still change the delay after SetUp has
            // registered the route.
            response.delay = collectorDelay_;
            return response;
        });
        ASSERT_TRUE(collector_.start());
        // The server has to be running before its address is handed to the kit as the endpoint
        // host.
        ASSERT_TRUE(setEndpointHostOverride(collector_.baseURL()));
        Session::setSharedInstance(Session::make());
    }
    void TearDown() override {
        // The override goes first, so that the kit is no longer pointed at the server when it
        // stops.
        setEndpointHostOverride(std::nullopt);
        collector_.stop();
    }

    // The bodies the collector received, parsed.
    std::vector<JsonValue> uploads() const {
        // A body that is not JSON fails the test and is left out, so the result can be shorter
        // than the server's request count.
        std::vector<JsonValue> bodies;
        for (const auto& request : collector_.requests()) {
            auto body = platform::readJson(request.body);
            EXPECT_TRUE(body.hasValue());
            if (body) bodies.push_back(*body);
        }
        return bodies;
    }

    // The request ids of the records in one body, in order.
    static std::vector<std::string> requestIds(const JsonValue& body) {
        // Precondition: the body has a "batch" array and each of its records a text "requestId",
        // since the lookups are dereferenced unchecked.
        std::vector<std::string> ids;
        for (const auto& record : *body.find("batch")->ifArray())
            ids.emplace_back(*record.find("requestId")->ifString());
        return ids;
    }

    // Drains the main queue until the collector holds count bodies.
    bool awaitUploads(std::size_t count) {
        // More than count bodies also satisfies the wait, so tests that forbid a second post check
        // the exact number afterwards. False means the bound ran out.
        return RunLoop::main().runUntil([&] { return collector_.requestCount() >= count; }, kBound);
    }

    // Fixes the type, key and last argument, so that records differ only by request id and data.
    void add(BatchController& controller, const std::string& requestId, std::optional<AdData> data = winner(1.0f)) {
        controller.addBatch(BatchType::bidWinner, "key", requestId, std::move(data), "anon");
    }

    // Declared first, so it is in place before the server is built and goes away after it.
    // Controllers are locals of the test bodies and so live entirely under this clock.
    platform::ScopedManualClock clock_;
    testing::TestHTTPServer collector_;
    std::chrono::milliseconds collectorDelay_{0};
};

// Each metric restarts the quiet period. The records arrive at 0 s, 1 s and 2 s, so the post is
// due at 7 s: nothing may go out at 6.999 s, and the last millisecond releases it.
TEST_F(BatchControllerTest, PostsOnceFiveSecondsAfterTheLastMetric) {
    clock_.clock().setWallTime(std::chrono::sys_days{std::chrono::March / 5 / 2024} + 14h + 7min + 7s);
    auto controller = BatchController::make(testContext());
    add(*controller, "r1");
    clock_.advance(1s);
    add(*controller, "r2");
    clock_.advance(1s);
    add(*controller, "r3");
    // Copied now because the post empties the list. The clock started at 14:07:07 and has moved
    // two seconds, hence 14:07:09.
    const std::string thirdTimestamp = controller->pendingRecords().back().timestamp;
    EXPECT_EQ(thirdTimestamp, "2024-03-05 14:07:09");

    clock_.advance(4999ms);
    // Gives a post that came too early the chance to reach the server before the count is read.
    RunLoop::main().runUntilIdle(kBound);
    EXPECT_EQ(collector_.requestCount(), 0u);
    clock_.advance(1ms);
    ASSERT_TRUE(awaitUploads(1));
    EXPECT_EQ(controller->pendingCount(), 0u);
    // Passes another full period, in which a timer left running would send a second body.
    clock_.advance(10s);
    RunLoop::main().runUntilIdle(kBound);

    auto bodies = uploads();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(requestIds(bodies[0]), (std::vector<std::string>{"r1", "r2", "r3"}));
    // The body is stamped with its last record's time, 14:07:09, not with the time of the post,
    // 14:07:14.
    EXPECT_EQ(*bodies[0].find("sentAt"), JsonValue(thirdTimestamp));
    EXPECT_EQ(*bodies[0].find("writeKey"), JsonValue("key@ios"));
    EXPECT_EQ(*bodies[0].find("typeSDK"), JsonValue("adnetwork"));
    for (const auto& record : *bodies[0].find("batch")->ifArray()) {
        EXPECT_EQ(*record.find("writeKey"), JsonValue("key@ios")) << "suffixed once";
        EXPECT_EQ(*record.find("type"), JsonValue("track"));
    }
}

// The post reuses each record's JSON written on arrival; what goes out must be byte for byte the
// encoding of the whole body, escapes and non-ASCII texts included.
TEST_F(BatchControllerTest, PostedBodyIsExactlyTheEncodedBatchRequest) {
    auto controller = BatchController::make(testContext());
    add(*controller, "r1", winner(1.5f, "<div class=\"a\">\u00e9\\\n</div>"));
    add(*controller, "r\"2\u2028", winner(-0.25f));
    controller->addBatch(BatchType::bidError, "key", "r3",
                         AdData::bidError({"r3", 4, "dsp \t", "00", "Bad \"body\"", true, {}}), "anon");
    // Taken before the clock moves, since the post removes these records from the list.
    const std::vector<Batch> records = controller->pendingRecords();
    clock_.advance(BatchController::kPostDelay);
    ASSERT_TRUE(awaitUploads(1));

    const auto received = collector_.requests();
    ASSERT_EQ(received.size(), 1u);
    auto parsed = platform::readJson(received[0].body);
    ASSERT_TRUE(parsed.hasValue());
    BatchRequest expected;
    expected.writeKey = "key@ios";
    expected.batches = records;
    // Borrowed from the received body, so the comparison covers all the text but cannot tell
    // whether this value is right.
    expected.sentAt = *parsed->find("sentAt")->ifString();
    expected.typeSDK = "adnetwork";
    auto encoded = platform::json::encode(expected);
    ASSERT_TRUE(encoded.hasValue());
    EXPECT_EQ(received[0].body, platform::writeJson(*encoded));

    // The same URL request as one whose body is encoded from the records.
    PostBatchRequest plain(HTTPMethod::post, "", AuthenticationMethod::none(),
                           std::make_shared<const StringParsePipeline>(), expected);
    // Differs from plain only in the last argument, the body text already written. Method, headers
    // and body must come out equal, so handing over ready text changes nothing in the request.
    PostBatchRequest written(HTTPMethod::post, "", AuthenticationMethod::none(),
                             std::make_shared<const StringParsePipeline>(), expected, received[0].body);
    auto plainRequest = Session::urlRequest(plain);
    auto writtenRequest = Session::urlRequest(written);
    ASSERT_TRUE(plainRequest.isSuccess());
    ASSERT_TRUE(writtenRequest.isSuccess());
    EXPECT_EQ(writtenRequest.value().httpMethod, plainRequest.value().httpMethod);
    EXPECT_EQ(writtenRequest.value().headerFields.all(), plainRequest.value().headerFields.all());
    EXPECT_EQ(writtenRequest.value().httpBody, plainRequest.value().httpBody);
}

// The clock stands still while the list fills, so only its size can cause the post. Five markups
// make 500000 bytes and their other fields fit in the remaining 12000; a sixth passes the limit.
TEST_F(BatchControllerTest, SizeLimitPostsEverythingAtOnceAndCancelsTheDelayedPost) {
    auto controller = BatchController::make(testContext());
    const std::string markup(100000, 'x');
    std::vector<std::string> added;
    // The cap of ten ends the loop even if the limit never triggers; the count check after it then
    // fails.
    while (added.size() < 10) {
        added.push_back("big" + std::to_string(added.size()));
        add(*controller, added.back(), winner(1.0f, markup));
        // An empty list right after add shows that the call itself took the records out, before
        // the main queue was drained.
        if (controller->pendingCount() == 0) break;
        // The running size is exactly the size of the list's JSON.
        auto encoded = platform::json::encode(controller->pendingRecords());
        ASSERT_TRUE(encoded.hasValue());
        EXPECT_EQ(controller->pendingBytes(), platform::writeJson(*encoded).size());
        EXPECT_LT(controller->pendingBytes(), BatchController::kPostAtBytes);
    }
    EXPECT_EQ(added.size(), 6u) << "five records of 100 kB stay under 512000 bytes, the sixth reaches it";
    EXPECT_EQ(controller->pendingCount(), 0u);
    ASSERT_TRUE(awaitUploads(1));
    // The earlier adds had set a post for the 5 s mark, which the clock has not reached until now.
    // Moving past it shows that the post by size cancelled it.
    clock_.advance(10s);
    RunLoop::main().runUntilIdle(kBound);
    auto bodies = uploads();
    ASSERT_EQ(bodies.size(), 1u) << "no delayed post repeats the records";
    EXPECT_EQ(requestIds(bodies[0]), added);
}

TEST_F(BatchControllerTest, MetricDuringAPostGoesInTheNextPostOnly) {
    collectorDelay_ = 300ms;
    auto controller = BatchController::make(testContext());
    add(*controller, "a");
    add(*controller, "b");
    clock_.advance(5s);
    // The list empties when the post is made, not when it is answered, so this wait can end while
    // the collector still holds its answer back.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return controller->pendingCount() == 0; }, kBound));
    add(*controller, "c");  // the first post is still waiting for its answer
    ASSERT_TRUE(awaitUploads(1));
    RunLoop::main().runUntilIdle(kBound);
    EXPECT_EQ(controller->pendingCount(), 1u) << "the first post's answer takes nothing out";
    clock_.advance(5s);
    ASSERT_TRUE(awaitUploads(2));
    auto bodies = uploads();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(requestIds(bodies[0]), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(requestIds(bodies[1]), (std::vector<std::string>{"c"}));
}

// "good-1" arrives at 0 s and "bad" at 3 s. Two more seconds reach the 5 s mark set by "good-1";
// had "bad" restarted the period, the post would be due only at 8 s.
TEST_F(BatchControllerTest, UnencodableMetricIsReportedAndDropped) {
    auto controller = BatchController::make(testContext());
    add(*controller, "good-1");
    clock_.advance(3s);
    {
        // Scoped to the one bad call, so the line counted is the one it caused.
        platform::Console::Capture console;
        add(*controller, "bad", winner(std::numeric_limits<float>::infinity()));
        auto lines = console.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Encode Batch Error: ", 0), 0u) << lines[0];
    }
    EXPECT_EQ(controller->pendingCount(), 1u);
    clock_.advance(2s);  // the bad metric neither restarted nor cancelled the quiet period
    ASSERT_TRUE(awaitUploads(1));
    add(*controller, "good-2");
    clock_.advance(5s);
    ASSERT_TRUE(awaitUploads(2));
    auto bodies = uploads();
    EXPECT_EQ(requestIds(bodies[0]), (std::vector<std::string>{"good-1"}));
    EXPECT_EQ(requestIds(bodies[1]), (std::vector<std::string>{"good-2"}));
}

// With a bound of three, r4 pushes out r1 and r5 pushes out r2, and each loss writes one console
// line. The byte count has to shrink with them, or the size limit would trigger too early.
TEST_F(BatchControllerTest, PendingListIsBoundedOldestFirst) {
    auto controller = BatchController::make(testContext(), BatchController::Settings{3});
    platform::Console::Capture console;
    for (int i = 1; i <= 5; ++i) add(*controller, "r" + std::to_string(i));
    EXPECT_EQ(console.lines().size(), 2u);
    std::vector<std::string> kept;
    for (const auto& record : controller->pendingRecords()) kept.push_back(record.requestId);
    EXPECT_EQ(kept, (std::vector<std::string>{"r3", "r4", "r5"}));
    auto encoded = platform::json::encode(controller->pendingRecords());
    ASSERT_TRUE(encoded.hasValue());
    EXPECT_EQ(controller->pendingBytes(), platform::writeJson(*encoded).size());
}

// In a process without a shared collector yet: the bound set before first use holds, a later one is refused.
bool sharedSettingsHoldFromFirstUse() {
    platform::ScopedManualClock clock;
    platform::Console::Capture console;
    const bool setBefore = BatchController::setSharedSettings(BatchController::Settings{2});
    auto collector = BatchController::shared();
    // The shared() call above has already made the controller, so from here on its settings are
    // fixed.
    const bool setAfter = BatchController::setSharedSettings(BatchController::Settings{50});
    // Four records against a bound of two leave r2 and r3. Had the later setting of 50 been
    // accepted, all four would remain.
    for (int i = 0; i < 4; ++i) {
        collector->addBatch(BatchType::bidWinner, "k", "r" + std::to_string(i), winner(1.0f), "a");
    }
    std::vector<std::string> kept;
    for (const auto& record : collector->pendingRecords()) kept.push_back(record.requestId);
    return setBefore && !setAfter && collector == BatchController::shared() &&
           kept == std::vector<std::string>{"r2", "r3"};
}

TEST(SharedBatchController, HostSetsThePendingBoundBeforeFirstUseOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no shared collector yet
    // The result travels as the exit code, because the check runs in a child process.
    EXPECT_EXIT(std::exit(sharedSettingsHoldFromFirstUse() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(BatchControllerTest, MetricsFromOtherThreadsJoinOnTheMainQueue) {
    auto controller = BatchController::make(testContext());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) add(*controller, "t" + std::to_string(t) + "-" + std::to_string(i));
        });
    }
    // Joining before the main queue is drained works only because addBatch does not wait for that
    // queue when called from another thread; otherwise this would deadlock.
    for (auto& thread : threads) thread.join();
    // All 200 records must be in the list before the clock moves, or the post could take out only
    // some of them.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return controller->pendingCount() == 200; }, kBound));
    clock_.advance(5s);
    ASSERT_TRUE(awaitUploads(1));
    EXPECT_EQ(requestIds(uploads()[0]).size(), 200u);
}

TEST_F(BatchControllerTest, MetricsKeepTheOrderTheyWereRecordedInAcrossThreads) {
    auto controller = BatchController::make(testContext());
    // Recorded on another thread, they wait for the main queue ...
    std::thread([&] {
        for (int i = 0; i < 30; ++i) add(*controller, "background-" + std::to_string(i));
    }).join();
    // ... and still come before what the main thread records after them.
    add(*controller, "main");
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i) expected.push_back("background-" + std::to_string(i));
    expected.push_back("main");
    // Read without draining the main queue first: the waiting records must already have been taken
    // in by calls on this thread, ahead of "main".
    std::vector<std::string> kept;
    for (const auto& record : controller->pendingRecords()) kept.push_back(record.requestId);
    EXPECT_EQ(kept, expected);
    RunLoop::main().runUntilIdle(kBound);
    EXPECT_EQ(controller->pendingCount(), expected.size()) << "the queued hand-over adds nothing twice";
}

TEST_F(BatchControllerTest, CopiesOfOneMetricAreRecordedInARowAsSeparateCalls) {
    auto controller = BatchController::make(testContext());
    // Both from another thread, which hands them over, and from the main thread.
    std::thread([&] {
        controller->addBatches(3, BatchType::bidWinner, "key", "copied", winner(2.5f), "user");
        // A count of zero records nothing, so "none" is absent from the expected list.
        controller->addBatches(0, BatchType::bidWinner, "key", "none", winner(2.5f), "user");
    }).join();
    controller->addBatches(2, BatchType::bidWinner, "key", "main", winner(1.5f), "user");
    controller->addBatch(BatchType::bidWinner, "key", "single", winner(1.5f), "user");
    const std::vector<std::string> expected{"copied", "copied", "copied", "main", "main", "single"};
    std::vector<std::string> kept;
    for (const auto& record : controller->pendingRecords()) kept.push_back(record.requestId);
    EXPECT_EQ(kept, expected);
    clock_.advance(5s);
    ASSERT_TRUE(awaitUploads(1));
    // Held by value because uploads() returns a temporary, and records below refers into this
    // body.
    const JsonValue body = uploads()[0];
    EXPECT_EQ(requestIds(body), expected);
    const auto& records = *body.find("batch")->ifArray();
    EXPECT_EQ(records[0], records[2]) << "each copy is the whole record";
    // Index 3 is the first "main" copy and index 5 the single call. Their request ids differ, so
    // only the contexts are compared.
    EXPECT_EQ(*records[3].find("context"), *records[5].find("context")) << "a copy is what a single call records";
}

TEST(BatchControllerDeathTest, ReadingTheListOffTheMainQueueStopsTheProcessInDebugBuilds) {
#ifdef NDEBUG
    // Skipped rather than compiled out, so a release run still reports the test.
    GTEST_SKIP() << "the main-queue check is compiled into debug builds only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto controller = BatchController::make(testContext());
    EXPECT_EQ(controller->pendingCount(), 0u);
    // The same kind of read is allowed on the main thread just above; only the thread differs
    // here. The anchored pattern also requires this line to be the whole error output.
    EXPECT_DEATH(std::thread([&] { (void)controller->pendingRecords(); }).join(),
                 "^BatchController::pendingRecords must be called on the main queue\n$");
#endif
}

}  // namespace
}  // namespace orbelan
