/*
 * Follows trackers and passbacks from their URL to the log line or handler that reports how they
 * ended. The plain tests call the static helpers of AdController directly: macro filling and
 * logging. The fixture tests go through the shared controller, with a loopback server, a fresh
 * shared Session and a fresh AdNetwork behind it. Outcomes arrive later, so those tests drain the
 * main queue until a result or a console line shows up. Console output is captured before the call
 * that prints, as the capture is what the checks read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orbelan/Networking/AdController.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/AdTrackerType.h"
#include "orbelan/Networking/LoopbackFixture.h"
#include "orbelan/VAST/TrackingRequester.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/net/HTTPURLResponse.h"
#include "platform/system/Console.h"

namespace orbelan {
namespace {

// The raw values run from 0 to 2. The numbers just outside, 3 and -1, must give an empty optional
// and not an enumerator that doesn't exist.
TEST(AdTrackerType, RawValuesAndNames) {
    EXPECT_EQ(adTrackerTypeFromRaw(0), AdTrackerType::viewable);
    EXPECT_EQ(adTrackerTypeFromRaw(2), AdTrackerType::rendered);
    EXPECT_FALSE(adTrackerTypeFromRaw(3));
    EXPECT_FALSE(adTrackerTypeFromRaw(-1));
    EXPECT_EQ(name(AdTrackerType::clicked), "clicked");
}

TEST(AdController, FillsEveryRequestIdMacro) {
    // Both upper-case macros are filled, in path and query alike, while the lower-case one stays,
    // since the match is case-sensitive. An empty id still replaces the macro and leaves r= with
    // no value.
    EXPECT_EQ(AdController::trackerURL("http://h/{{REQUEST_ID}}?r={{REQUEST_ID}}&x={{request_id}}", "R-1"),
              "http://h/R-1?r=R-1&x={{request_id}}");
    EXPECT_EQ(AdController::trackerURL("http://h/p?r={{REQUEST_ID}}", ""), "http://h/p?r=");
    EXPECT_EQ(AdController::trackerURL("http://h/p", "R"), "http://h/p");
    // The inserted id is not a macro again.
    EXPECT_EQ(AdController::trackerURL("{{REQUEST_ID}}", "{{REQUEST_ID}}"), "{{REQUEST_ID}}");
}

TEST(AdController, LogLinesNameTheCaseAndStatusButNoHeaders) {
    platform::Console::Capture console;
    AdController::logTrackerResult(Result<std::string>::success("ignored body"), AdTrackerType::viewable);

    // Builds a 404 whose parts could leak: a cookie in the headers and a token in the raw body.
    // Both travel inside the error, so the logger has them at hand and must leave them out.
    platform::HTTPURLResponse raw;
    raw.url = platform::URL::parse("https://h/p");
    raw.statusCode = 404;
    raw.headerFields.set("Set-Cookie", "session=secret-cookie");
    auto response = std::make_shared<const platform::HTTPURLResponse>(raw);
    OrbelanSDKError::ResponseErrorReason::APIErrorDetail detail{404, APIError{"Not Found", std::nullopt}, response,
                                                                std::string(R"({"error":"Not Found","token":"t"})")};
    AdController::logTrackerResult(
        Result<std::string>::failure(OrbelanSDKError::responseFailed(
            OrbelanSDKError::ResponseErrorReason::invalidHTTPStatusAPIError(std::move(detail)))),
        AdTrackerType::clicked);
    AdController::logTrackerResult(
        Result<std::string>::failure(OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL())),
        AdTrackerType::rendered);

    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[OrbelanUniversalSDK] Perform viewable tracker success");
    // An exact match, so neither the header nor the raw body can have slipped in; the status and
    // the parsed error text are all that is shown of the response.
    EXPECT_EQ(lines[1],
              "[OrbelanUniversalSDK] Perform clicked Tracker failed: responseFailed(reason: "
              "invalidHTTPStatusAPIError(status: 404, error: \"Not Found\"))");
    EXPECT_EQ(lines[1].find("secret-cookie"), std::string::npos);
    EXPECT_EQ(lines[2], "[OrbelanUniversalSDK] Perform rendered Tracker failed: requestFailed(reason: missingURL)");
}

class TrackerAndPassback : public test::LoopbackTest {
protected:
    // The base comes first, so the server, the endpoint override and the shared Session are in
    // place when the AdNetwork is made.
    void SetUp() override {
        test::LoopbackTest::SetUp();
        AdNetwork::setSharedInstance(AdNetwork::make());
    }

    // Turns the asynchronous call into a blocking one: it starts the passback, then drains the
    // main queue until the handler has stored its result. An empty optional means that no answer
    // came within the time limit, so callers test the optional before they look inside.
    std::optional<Result<std::string>> passBack(const std::string& url) {
        std::optional<Result<std::string>> result;
        onMain = false;
        AdController::shared()->passBack(url, [&](Result<std::string> r) {
            onMain = platform::isMainThread();
            result = std::move(r);
        });
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and
        // can't be used in a function that returns one.
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result;
    }

    // Tells whether the handler of the latest passBack() ran on the main thread; reset before each
    // call so that an earlier answer can't stand in for it.
    bool onMain = false;
};

TEST_F(TrackerAndPassback, PassbackMarkupReachesItsHandlerOnTheMainQueue) {
    server.route("GET", "/pb", testing::ScriptedResponse::text("<div>passback ad</div>"));
    auto result = passBack(server.url("/pb?slot=1&b=%20"));
    ASSERT_TRUE(result && result->isSuccess()) << result->error().description();
    EXPECT_EQ(result->value(), "<div>passback ad</div>");
    EXPECT_TRUE(onMain);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The query reaches the server as written: %20 is neither decoded nor escaped a second time to
    // %2520.
    EXPECT_EQ(requests[0].query, "slot=1&b=%20");
    EXPECT_FALSE(requests[0].headers.value("Content-Type"));
}

TEST_F(TrackerAndPassback, PassbackFailuresReachTheHandler) {
    server.route("GET", "/missing", testing::ScriptedResponse::text("gone", 404));
    auto result = passBack(server.url("/missing"));
    ASSERT_TRUE(result && result->isFailure());
    ASSERT_NE(result->error().ifResponseFailed(), nullptr);
    // A 404 counts as a failure even though a body came with it; the handler gets the status in
    // the error instead of the text "gone" as markup.
    ASSERT_NE(result->error().ifResponseFailed()->ifInvalidHTTPStatusAPIError(), nullptr);
    EXPECT_EQ(result->error().ifResponseFailed()->ifInvalidHTTPStatusAPIError()->code, 404);
}

TEST_F(TrackerAndPassback, AFilePassbackIsNeverRead) {
    auto path = std::filesystem::temp_directory_path() / "orbelan-passback-secret.txt";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // passback starts. With a real, readable file in place, a failure can't be put down to a
    // missing one.
    std::ofstream(path) << "local secret";
    auto result = passBack("file://" + path.string());
    // Removed before the assertions, since a failing ASSERT leaves the test at once and would
    // leave the file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(result && result->isFailure());
    ASSERT_NE(result->error().ifRequestFailed(), nullptr);
    EXPECT_TRUE(result->error().ifRequestFailed()->isMissingURL());
    EXPECT_TRUE(onMain);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(TrackerAndPassback, APingThatCannotBeBuiltPrintsTheFailureLine) {
    platform::Console::Capture console;
    AdController::shared()->performTracker("ftp://h/{{REQUEST_ID}}", "R", AdTrackerType::clicked);
    // The failure may be printed after performTracker returns, so the test waits for the first
    // line instead of reading the console straight away.
    ASSERT_TRUE(runUntil([&] { return !console.lines().empty(); }));
    EXPECT_EQ(console.lines()[0],
              "[OrbelanUniversalSDK] Perform clicked Tracker failed: requestFailed(reason: missingURL)");
}

TEST_F(TrackerAndPassback, APingTheLanesDropPrintsTheFailureLine) {
    // Nothing is sent. A ping that finds no room is dropped at once; one that waits is dropped when the full
    // line makes room for a host with a shorter line. The ping dropped is the one told, as any other failed
    // ping is, and only it.
    const std::string first = server.url("/t?r={{REQUEST_ID}}");
    std::string other = first;  // the same server as another host
    // The 9 is the length of 127.0.0.1. Lanes are kept per host name, so localhost gets a line of
    // its own though the same server is behind it.
    other.replace(other.find("127.0.0.1"), 9, "localhost");
    // Each case gives the queue size, the pings in sending order, and the tracker type whose
    // failure must be printed.
    const struct {
        const char* what;
        std::size_t maxQueued;
        std::vector<std::pair<std::string, AdTrackerType>> pings;
        const char* told;
    } cases[] = {
        {"no room", 0, {{first, AdTrackerType::viewable}}, "viewable"},
        {"pushed out",
         2,
         {{first, AdTrackerType::viewable}, {first, AdTrackerType::clicked}, {other, AdTrackerType::rendered}},
         "viewable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With maxConcurrent at 0 no ping can start, so each one either waits or is dropped. With
        // room for none, the single viewable ping goes at once. With room for two, viewable and
        // clicked fill the line of the first host; rendered then comes for the second host, whose
        // line is empty, and the longer line gives up its oldest ping, viewable.
        auto lanes = std::make_shared<TrackingRequester>(
            TrackingRequester::Limits{.maxConcurrent = 0, .maxQueued = c.maxQueued});
        TrackingRequester::setShared(lanes);
        platform::Console::Capture console;
        for (const auto& [url, type] : c.pings) AdController::shared()->performTracker(url, "R", type);
        EXPECT_TRUE(runUntil([&] { return !console.lines().empty(); }));
        // Comparing the whole list also catches a line for a ping that is still waiting.
        EXPECT_EQ(console.lines(), std::vector<std::string>{"[OrbelanUniversalSDK] Perform " + std::string(c.told) +
                                                            " Tracker failed: generalError(reason: processDiscarded)"});
        EXPECT_EQ(lanes->droppedCount(), 1u);
        // Takes the lanes that can't send out of use before the next case or test.
        TrackingRequester::setShared(nullptr);
    }
}

}  // namespace
}  // namespace orbelan
