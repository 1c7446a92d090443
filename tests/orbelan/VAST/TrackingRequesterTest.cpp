#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/VAST/TrackingRequester.h"
#include "orbelan/VAST/VastClient.h"
#include "orbelan/VAST/VastTestSupport.h"
#include "platform/testing/TestHTTPServer.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using platform::URL;

URL url(const std::string& text) {
    auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : URL();
}

using test::HookRecorder;
using test::texts;

class TrackingRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.route("GET", "/imp", testing::ScriptedResponse{});
    }
    void TearDown() override { server.stop(); }

    testing::TestHTTPServer server;
};

TEST_F(TrackingRequests, OneGetPerURLInOrderThenOneHookCallWithTheLabel) {
    HookRecorder hook;
    auto first = url(server.url("/imp?n=1"));
    auto second = url(server.url("/imp?n=2"));

    track({first, second, first}, "IMPRESSIONS");

    // The hook runs before the call returns, whatever the network does.
    auto calls = hook.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].label, "IMPRESSIONS");
    EXPECT_EQ(calls[0].urls, texts({first, second, first}));

    ASSERT_TRUE(server.waitForRequests(3, 10s));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::vector<std::string> queries;
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, "/imp");
        EXPECT_TRUE(request.body.empty());
        queries.push_back(request.query);
    }
    // A repeated URL is requested again, not folded into one.
    std::sort(queries.begin(), queries.end());
    EXPECT_EQ(queries, (std::vector<std::string>{"n=1", "n=1", "n=2"}));
}

TEST_F(TrackingRequests, MissingLabelAndEmptyListStillReachTheHook) {
    HookRecorder hook;
    track({url(server.url("/imp"))});
    track({}, "ERROR");

    auto calls = hook.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].label, "UNKNOWN");
    EXPECT_EQ(calls[0].urls.size(), 1u);
    EXPECT_EQ(calls[1].label, "ERROR");
    EXPECT_TRUE(calls[1].urls.empty());
    ASSERT_TRUE(server.waitForRequests(1, 10s));
}

TEST_F(TrackingRequests, URLsThatAreNotHttpAreSkippedButReported) {
    HookRecorder hook;
    auto skippedBefore = TrackingRequester::shared()->skippedCount();
    std::vector<URL> urls = {url("file:///etc/passwd"), url("ftp://127.0.0.1/x"), url("relative/path"),
                             url("gopher://127.0.0.1:1/"), url(server.url("/imp?last"))};

    track(urls, "CLICK TRACKING");

    ASSERT_EQ(hook.calls().size(), 1u);
    EXPECT_EQ(hook.calls()[0].urls, texts(urls));
    EXPECT_EQ(TrackingRequester::shared()->skippedCount() - skippedBefore, 4u);
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    EXPECT_EQ(server.requests()[0].query, "last");
}

TEST_F(TrackingRequests, HookCanBeReplacedFromInsideItselfAndFromOtherThreads) {
    std::atomic<int> calls{0};
    VastClient::setTrackingLogOutput([&](const std::string&, const std::vector<URL>&) {
        ++calls;
        VastClient::setTrackingLogOutput(nullptr);  // must not deadlock
    });
    track({}, "A");
    track({}, "B");
    EXPECT_EQ(calls.load(), 1);

    std::atomic<bool> stop{false};
    std::thread setter([&] {
        while (!stop) {
            VastClient::setTrackingLogOutput([&](const std::string&, const std::vector<URL>&) { ++calls; });
            VastClient::setTrackingLogOutput(nullptr);
        }
    });
    for (int i = 0; i < 2000; ++i) track({}, "RACE");
    stop = true;
    setter.join();
    VastClient::setTrackingLogOutput(nullptr);
}

TEST_F(TrackingRequests, ConcurrencyAndWaitingLineAreBounded) {
    std::atomic<int> current{0};
    std::atomic<int> highest{0};
    server.route("GET", "/slow", [&](const testing::RecordedRequest&) {
        int now = ++current;
        int seen = highest.load();
        while (now > seen && !highest.compare_exchange_weak(seen, now)) {}
        std::this_thread::sleep_for(100ms);
        --current;
        return testing::ScriptedResponse{};
    });

    TrackingRequester requester({.maxConcurrent = 2, .maxQueued = 3});
    std::vector<URL> urls;
    for (int i = 0; i < 10; ++i) urls.push_back(url(server.url("/slow?n=" + std::to_string(i))));
    requester.enqueue(urls);

    // Ten asked for, three waited, seven found the line full.
    EXPECT_EQ(requester.droppedCount(), 7u);
    ASSERT_TRUE(server.waitForRequests(3, 10s));
    for (int i = 0; i < 1000 && requester.finishedCount() < 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(requester.finishedCount(), 3u);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(highest.load(), 2);
}

TEST_F(TrackingRequests, TenThousandURLsReturnAtOnceAndOnlyTheLineIsKept) {
    TrackingRequester requester({.maxConcurrent = 4, .maxQueued = 100});
    std::vector<URL> urls(10000, url(server.url("/imp")));
    requester.enqueue(urls);
    EXPECT_EQ(requester.droppedCount(), 9900u);
    ASSERT_TRUE(server.waitForRequests(100, 20s));
}

TEST_F(TrackingRequests, StalledRequestsAreCancelledWhenTheRequesterGoes) {
    server.route("GET", "/stall", testing::ScriptedResponse{}.after(60s));
    {
        TrackingRequester requester({.maxConcurrent = 2, .maxQueued = 10});
        requester.enqueue({url(server.url("/stall")), url(server.url("/stall")), url(server.url("/stall"))});
        ASSERT_TRUE(server.waitForRequests(2, 10s));
    }
    // Reaching this line at all is the check: the destructor did not wait for the stalled replies.
    SUCCEED();
}

TEST(TrackingRequest, IsAGetWithASixtySecondTimeout) {
    auto request = TrackingRequester::request(*URL::parse("https://t.example/p?a=1"));
    EXPECT_EQ(request.httpMethod, "GET");
    EXPECT_EQ(request.timeoutInterval, 60.0);
    EXPECT_EQ(request.cachePolicy, platform::URLRequestCachePolicy::useProtocolCachePolicy);
    EXPECT_FALSE(request.httpBody);
    EXPECT_EQ(request.url->absoluteString(), "https://t.example/p?a=1");
}

TEST(WithErrorCode, ReplacesOnlyTheMacroAndKeepsEveryOtherEscape) {
    struct Case {
        const char* in;
        VastErrorCodes code;
        const char* out;
    };
    const Case cases[] = {
        {"http://h/e?code=%5BERRORCODE%5D", VastErrorCodes::noAdsVastResponse, "http://h/e?code=303"},
        {"http://h/e?code=%5bERRORCODE%5d", VastErrorCodes::noAdsVastResponse, "http://h/e?code=303"},
        {"http://h/e?a=%5BERRORCODE%5D&b=%5BERRORCODE%5D", VastErrorCodes::undefinedError, "http://h/e?a=900&b=900"},
        {"http://h/%5BERRORCODE%5D/x?y=1", VastErrorCodes::timeoutOfMediaFile, "http://h/402/x?y=1"},
        // Other escapes stay as written: an encoded "&", "=" or space is not decoded on the way.
        {"http://h/e?u=a%26b%3Dc&s=a%20b&c=%5BERRORCODE%5D", VastErrorCodes::noAdsVastResponse,
         "http://h/e?u=a%26b%3Dc&s=a%20b&c=303"},
        {"http://h/e?u=%2520&c=%5BERRORCODE%5D", VastErrorCodes::xmlParsingError, "http://h/e?u=%2520&c=100"},
        // Not the macro: other letter case, a bracket missing.
        {"http://h/e?c=%5Berrorcode%5D", VastErrorCodes::noAdsVastResponse, "http://h/e?c=%5Berrorcode%5D"},
        {"http://h/e?c=%5BERRORCODE", VastErrorCodes::noAdsVastResponse, "http://h/e?c=%5BERRORCODE"},
        {"http://h/e?c=ERRORCODE%5D", VastErrorCodes::noAdsVastResponse, "http://h/e?c=ERRORCODE%5D"},
        {"http://h/e?c=%5B%5BERRORCODE%5D%5D", VastErrorCodes::noAdsVastResponse, "http://h/e?c=%5B303%5D"},
        {"http://h/e?s=a%20b", VastErrorCodes::noAdsVastResponse, "http://h/e?s=a%20b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withErrorCode(*URL::parse(c.in), c.code).absoluteString(), c.out) << c.in;
    }
}

}  // namespace
}  // namespace orbelan
