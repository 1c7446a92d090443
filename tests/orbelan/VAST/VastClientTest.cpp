#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "orbelan/VAST/VastClient.h"
#include "orbelan/VAST/VastParser.h"
#include "orbelan/VAST/VastTestSupport.h"
#include "orbelan/VAST/VastXMLParser.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/system/Console.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using test::text;
using test::texts;
using testing::ScriptedResponse;

constexpr auto kBound = 20s;

struct Outcome {
    int calls = 0;
    bool onMain = true;
    std::optional<VastModel> model;
    std::optional<VastError> error;
};

VastClientOptions options(std::int64_t wrapperLimit, double timeLimit = 10.0) {
    return VastClientOptions{wrapperLimit, 5.0, timeLimit, std::nullopt};
}

std::shared_ptr<Outcome> start(const VastClient& client, std::string bytes, std::optional<std::string> requestId = {}) {
    auto outcome = std::make_shared<Outcome>();
    client.parseVastData(std::move(bytes), std::move(requestId),
                         [outcome](std::optional<VastModel> model, std::optional<VastError> error) {
                             ++outcome->calls;
                             outcome->onMain = outcome->onMain && platform::isMainThread();
                             outcome->model = std::move(model);
                             outcome->error = error;
                         });
    return outcome;
}

// Parses and waits for the delivery; then drains whatever else reaches the main queue.
std::shared_ptr<Outcome> parse(const VastClient& client, std::string bytes, std::optional<std::string> requestId = {}) {
    auto outcome = start(client, std::move(bytes), std::move(requestId));
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return outcome->calls > 0; }, kBound));
    platform::RunLoop::main().runUntilIdle(kBound);
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMain);
    return outcome;
}

std::string wrapperAd(const std::string& id, const std::string& tagURI, const std::string& inner = "") {
    return "<Ad id=\"" + id + "\"><Wrapper><AdSystem>" + id + "</AdSystem><VASTAdTagURI><![CDATA[" + tagURI +
           "]]></VASTAdTagURI>" + inner + "</Wrapper></Ad>";
}

std::string vast(const std::string& ads, const std::string& version = "4.0") {
    return "<VAST version=\"" + version + "\">" + ads + "</VAST>";
}

std::string trackingCreative(const std::string& event, const std::string& url) {
    return "<Creatives><Creative><Linear><TrackingEvents><Tracking event=\"" + event + "\">" + url +
           "</Tracking></TrackingEvents></Linear></Creative></Creatives>";
}

class VastClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override { server.stop(); }

    void serve(const std::string& path, const std::string& body) {
        server.route("GET", path, ScriptedResponse::text(body).withHeader("Content-Type", "application/xml"));
    }
    std::size_t requestsTo(const std::string& path) const {
        auto all = server.requests();
        return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.path == path; });
    }

    test::OfflineTracking offline;
    testing::TestHTTPServer server;
};

TEST_F(VastClientTest, DocumentWithoutWrappersComesBackAsParsed) {
    VastClient client(options(5));
    const std::string xml = vast(
        "<Error>http://h/e</Error><Ad id=\"1\"><InLine><AdTitle>one</AdTitle></InLine></Ad>"
        "<Ad id=\"2\"><InLine/></Ad>",
        "3.0");
    auto outcome = parse(client, xml);
    ASSERT_TRUE(outcome->model);
    EXPECT_FALSE(outcome->error);
    VastXMLParser direct;
    EXPECT_EQ(*outcome->model, *direct.parse(xml));
}

TEST_F(VastClientTest, TopLevelErrorsReachTheCompletionWithoutModel) {
    const struct {
        const char* name;
        std::int64_t wrapperLimit;
        std::string xml;
        VastError error;
    } cases[] = {
        {"wrapper limit 0", 0, vast("<Ad><InLine/></Ad>"), VastError::wrapperLimitReached},
        {"negative wrapper limit", -1, vast(""), VastError::wrapperLimitReached},
        {"malformed", 5, "<VAST><Ad>", VastError::unableToParseDocument},
        {"empty", 5, "", VastError::unableToParseDocument},
        {"not VAST", 5, "<VMAP/>", VastError::invalidVASTDocument},
        {"billion laughs", 5,
         "<!DOCTYPE VAST [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><VAST>&b;</VAST>",
         VastError::unableToParseDocument},
    };
    for (const auto& c : cases) {
        auto outcome = parse(VastClient(options(c.wrapperLimit)), c.xml);
        EXPECT_FALSE(outcome->model) << c.name;
        EXPECT_EQ(outcome->error, c.error) << c.name;
    }
}

TEST_F(VastClientTest, ThreeLevelWrapperChainIsMergedDepthFirstAndDeliveredOnce) {
    serve("/w1", vast(wrapperAd("w1", server.url("/w2"),
                                "<Impression>http://h/imp1?r={{REQUEST_ID}}</Impression>" +
                                    trackingCreative("start", "http://h/t1"))));
    serve("/w2", vast(wrapperAd("w2", server.url("/inline"),
                                "<Error>http://h/err2</Error><Impression>http://h/imp2</Impression>" +
                                    trackingCreative("start", "http://h/t2"))));
    serve("/inline",
          vast("<Ad id=\"in\"><InLine><AdSystem>final</AdSystem><AdTitle>Title</AdTitle><Error>http://h/err3</Error>"
               "<Impression>http://h/imp3</Impression><Creatives><Creative><Linear><Duration>00:00:15</Duration>"
               "<MediaFiles><MediaFile delivery=\"progressive\" type=\"video/mp4\" width=\"1\" height=\"1\">"
               "http://h/video.mp4</MediaFile></MediaFiles><TrackingEvents><Tracking event=\"start\">http://h/t3"
               "</Tracking></TrackingEvents></Linear></Creative></Creatives>"
               "<Extensions><Extension type=\"e\"/></Extensions></InLine></Ad>"));
    const std::string top = vast(wrapperAd("top", server.url("/w1"),
                                           "<Error>http://h/err0</Error><Impression>http://h/imp0?r={{REQUEST_ID}}"
                                           "</Impression>" +
                                               trackingCreative("start", "http://h/t0")));

    platform::Console::Capture console;
    auto outcome = parse(VastClient(options(5)), top, "R7");
    ASSERT_TRUE(outcome->model) << (outcome->error ? static_cast<int>(*outcome->error) : -1);
    ASSERT_EQ(outcome->model->ads.size(), 1u);
    const VastAd& ad = outcome->model->ads[0];
    EXPECT_EQ(ad.id, "top");
    EXPECT_EQ(ad.type, VAdType::inline_);
    EXPECT_EQ(ad.adSystem->system, "final");
    EXPECT_EQ(ad.adTitle, "Title");
    EXPECT_EQ(texts(ad.errors), std::vector<std::string>{"http://h/err3"});
    std::vector<std::string> impressions;
    for (const auto& i : ad.impressions) impressions.push_back(text(i.url));
    // The request id reaches the top-level document only.
    EXPECT_EQ(impressions,
              (std::vector<std::string>{"http://h/imp0?r=R7", "http://h/imp1?r=", "http://h/imp2", "http://h/imp3"}));
    ASSERT_EQ(ad.creatives.size(), 1u);
    const auto& linear = *ad.creatives[0].linear;
    EXPECT_EQ(linear.duration, 15.0);
    ASSERT_EQ(linear.files.mediaFiles.size(), 1u);
    std::vector<std::string> tracking;
    for (const auto& t : linear.trackingEvents) tracking.push_back(text(t.url));
    EXPECT_EQ(tracking, (std::vector<std::string>{"http://h/t0", "http://h/t1", "http://h/t2", "http://h/t3"}));
    EXPECT_EQ(ad.extensions.size(), 1u);
    EXPECT_TRUE(ad.wrapper);  // the wrapper's own fields stay
    EXPECT_EQ(requestsTo("/w1") + requestsTo("/w2") + requestsTo("/inline"), 3u);
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(VastClientTest, WrapperLimitStopsTheChainAtItsLevel) {
    serve("/inline", vast("<Ad><InLine><AdTitle>deep</AdTitle></InLine></Ad>"));
    serve("/w1", vast(wrapperAd("w1", server.url("/inline"))));
    const std::string top = vast(wrapperAd("top", server.url("/w1")));

    {
        // Limit 1: the top-level wrapper's tag is not fetched.
        platform::Console::Capture console;
        auto outcome = parse(VastClient(options(1)), top);
        ASSERT_TRUE(outcome->model);
        EXPECT_EQ(outcome->model->ads[0].type, VAdType::wrapper);
        EXPECT_EQ(server.requestCount(), 0u);
        EXPECT_EQ(console.lines(), std::vector<std::string>{"Unable to unwrap wrapper"});
    }
    {
        // Limit 2: level 1 is read, its wrapper is not followed; the top ad takes what level 1 had.
        platform::Console::Capture console;
        auto outcome = parse(VastClient(options(2)), top);
        ASSERT_TRUE(outcome->model);
        EXPECT_EQ(outcome->model->ads[0].type, VAdType::wrapper);
        EXPECT_EQ(outcome->model->ads[0].adSystem->system, "w1");
        EXPECT_EQ(requestsTo("/w1"), 1u);
        EXPECT_EQ(requestsTo("/inline"), 0u);
        EXPECT_EQ(console.lines(), std::vector<std::string>{"Unable to unwrap wrapper"});
    }
    {
        auto outcome = parse(VastClient(options(3)), top);
        EXPECT_EQ(outcome->model->ads[0].type, VAdType::inline_);
        EXPECT_EQ(outcome->model->ads[0].adTitle, "deep");
    }
}

TEST_F(VastClientTest, MergeRulesForSeveralAdsAndUnevenCreatives) {
    // Two wrapped ads merge into the one wrapper ad in order; creatives pair by position only.
    serve("/two",
          vast("<Ad id=\"x\"><InLine><AdSystem>X</AdSystem><AdTitle>X</AdTitle><Impression>http://h/x</Impression>"
               "<Creatives><Creative><Linear><MediaFiles><MediaFile delivery=\"d\" type=\"t\" width=\"1\" "
               "height=\"1\">http://h/x.mp4</MediaFile></MediaFiles></Linear>"
               "<CompanionAds required=\"all\"><Companion width=\"1\" height=\"1\"/></CompanionAds></Creative>"
               "<Creative><Linear/></Creative></Creatives><Extensions><Extension type=\"x\"/></Extensions>"
               "</InLine></Ad>"
               "<Ad id=\"y\"><InLine><AdTitle></AdTitle><Impression>http://h/y</Impression>"
               "<Extensions><Extension type=\"y\"/></Extensions></InLine></Ad>"));
    serve("/empty", vast("<Error>" + server.url("/noads?c=[ERRORCODE]") + "</Error>"));
    server.route("GET", "/noads", ScriptedResponse{});
    test::PromptTracking live;  // this one URL goes to the loopback server
    test::HookRecorder hook;
    const std::string top =
        vast(wrapperAd("w", server.url("/two"),
                       "<Error>http://h/own</Error><Creatives><Creative><Linear><Duration>00:00:01</Duration></Linear>"
                       "<CompanionAds required=\"any\"><Companion width=\"2\" height=\"2\"/></CompanionAds></Creative>"
                       "</Creatives>") +
             wrapperAd("bare", server.url("/two")) +
             wrapperAd("none", server.url("/empty"), "<Error>http://h/kept</Error>"));

    auto outcome = parse(VastClient(options(5)), top);
    ASSERT_TRUE(outcome->model);
    ASSERT_EQ(outcome->model->ads.size(), 3u);
    const VastAd& w = outcome->model->ads[0];
    EXPECT_EQ(w.adSystem->system, "X");
    EXPECT_EQ(w.adTitle, "X");                                             // an empty title does not replace
    EXPECT_EQ(texts(w.errors), std::vector<std::string>{"http://h/own"});  // no wrapped ad had errors
    EXPECT_EQ(w.impressions.size(), 2u);
    ASSERT_EQ(w.creatives.size(), 1u);
    EXPECT_FALSE(w.creatives[0].linear->duration);  // taken from the source, which has none
    EXPECT_EQ(w.creatives[0].linear->files.mediaFiles.size(), 1u);
    EXPECT_EQ(w.creatives[0].companionAds->required, CompanionsRequirement::any);
    EXPECT_EQ(w.creatives[0].companionAds->companions.size(), 2u);
    EXPECT_EQ(w.extensions.size(), 2u);

    const VastAd& bare = outcome->model->ads[1];
    EXPECT_EQ(bare.type, VAdType::inline_);
    // A wrapper without creatives keeps the wrapped ones whole; the second wrapped ad has none to add.
    ASSERT_EQ(bare.creatives.size(), 2u);
    EXPECT_EQ(bare.creatives[0].linear->files.mediaFiles.size(), 1u);
    EXPECT_EQ(bare.creatives[0].companionAds->required, CompanionsRequirement::all);

    const VastAd& none = outcome->model->ads[2];
    EXPECT_EQ(none.type, VAdType::wrapper);
    EXPECT_EQ(texts(none.errors), std::vector<std::string>{"http://h/kept"});
    // The empty wrapped document fired its own error URLs with the no-ads code.
    auto calls = hook.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].label, "ERROR NO ADS");
    EXPECT_EQ(calls[0].urls, std::vector<std::string>{server.url("/noads?c=303")});
}

TEST_F(VastClientTest, AWrapperWithoutCreativesOfAKindKeepsTheWrappedOnesAndAddsItsOwnTracking) {
    // The wrapped ad: a linear creative with its media, then a non-linear and a companion one.
    serve("/inline",
          vast("<Ad id=\"in\"><InLine><Error>http://h/in-error</Error><Impression>http://h/in-imp</Impression>"
               "<Creatives><Creative><Linear><Duration>00:00:15</Duration><TrackingEvents><Tracking event=\"start\">"
               "http://h/in-start</Tracking></TrackingEvents><MediaFiles><MediaFile delivery=\"progressive\" "
               "type=\"video/mp4\" width=\"1\" height=\"1\">http://h/video.mp4</MediaFile></MediaFiles></Linear>"
               "</Creative><Creative><NonLinearAds><NonLinear width=\"1\" height=\"1\"/></NonLinearAds></Creative>"
               "<Creative><CompanionAds><Companion width=\"3\" height=\"3\"/></CompanionAds></Creative>"
               "</Creatives></InLine></Ad>"));
    const std::string own = "<Error>http://h/w-error</Error><Impression>http://h/w-imp</Impression>";
    const struct {
        const char* name;
        std::string creatives;
        std::size_t creativeCount;
        // The companion's size and its tracking: the wrapper's when it has one, else the wrapped ad's.
        std::int64_t companionWidth;
        std::vector<std::string> companionTracking;
    } cases[] = {
        {"no Creatives", "", 3, 3, {}},
        {"empty Creatives", "<Creatives/>", 3, 3, {}},
        // The wrapper's companion stays first; the wrapped linear joins it, the wrapped companion is dropped.
        {"only a companion",
         "<Creatives><Creative><CompanionAds><Companion width=\"2\" height=\"2\"><TrackingEvents>"
         "<Tracking event=\"creativeView\">http://h/w-view</Tracking></TrackingEvents></Companion></CompanionAds>"
         "</Creative></Creatives>",
         2,
         2,
         {"http://h/w-view"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = parse(VastClient(options(5)), vast(wrapperAd("w", server.url("/inline"), own + c.creatives)));
        ASSERT_TRUE(outcome->model);
        const VastAd& ad = outcome->model->ads.at(0);
        EXPECT_EQ(ad.type, VAdType::inline_);
        std::vector<std::string> impressions;
        for (const auto& i : ad.impressions) impressions.push_back(text(i.url));
        EXPECT_EQ(impressions, (std::vector<std::string>{"http://h/w-imp", "http://h/in-imp"}));
        EXPECT_EQ(texts(ad.errors), (std::vector<std::string>{"http://h/w-error", "http://h/in-error"}));

        // What the player and the tracker read: the first creative's linear part.
        ASSERT_EQ(ad.creatives.size(), c.creativeCount);
        ASSERT_TRUE(ad.creatives[0].linear);
        const auto& linear = *ad.creatives[0].linear;
        EXPECT_EQ(linear.duration, 15.0);
        ASSERT_EQ(linear.files.mediaFiles.size(), 1u);
        EXPECT_EQ(text(linear.files.mediaFiles[0].url), "http://h/video.mp4");
        ASSERT_EQ(linear.trackingEvents.size(), 1u);
        EXPECT_EQ(text(linear.trackingEvents[0].url), "http://h/in-start");

        const auto nonLinear = std::count_if(ad.creatives.begin(), ad.creatives.end(),
                                             [](const VastCreative& each) { return each.nonLinearAds.has_value(); });
        EXPECT_EQ(nonLinear, 1);
        std::vector<VastCompanionCreative> companions;
        for (const auto& creative : ad.creatives) {
            if (creative.companionAds) {
                companions.insert(companions.end(), creative.companionAds->companions.begin(),
                                  creative.companionAds->companions.end());
            }
        }
        ASSERT_EQ(companions.size(), 1u);
        EXPECT_EQ(companions[0].width, c.companionWidth);
        std::vector<std::string> tracking;
        for (const auto& t : companions[0].trackingEvents) tracking.push_back(text(t.url));
        EXPECT_EQ(tracking, c.companionTracking);
    }
}

TEST_F(VastClientTest, HostileWrappersFailTheFetchAndKeepTheAd) {
    serve("/self", vast(wrapperAd("self", server.url("/self"))));
    server.route("GET", "/big", ScriptedResponse::text(std::string(1024 * 1024, ' ')).repeated(3));
    std::string many;
    for (int i = 0; i < 40; ++i) many += wrapperAd("m" + std::to_string(i), server.url("/self"), "");

    {
        platform::Console::Capture console;
        auto outcome =
            parse(VastClient(options(5)), vast(wrapperAd("file", "file:///etc/passwd") + wrapperAd("rel", "next.xml") +
                                               wrapperAd("big", server.url("/big"))));
        ASSERT_TRUE(outcome->model);
        for (const auto& ad : outcome->model->ads) EXPECT_EQ(ad.type, VAdType::wrapper) << ad.id;
        EXPECT_EQ(console.lines().size(), 3u);
    }
    {
        // A wrapper naming itself is read once per level below the limit, then given up.
        auto before = requestsTo("/self");
        auto outcome = parse(VastClient(options(5)), vast(wrapperAd("top", server.url("/self"))));
        ASSERT_TRUE(outcome->model);
        EXPECT_EQ(requestsTo("/self") - before, 4u);
    }
    {
        // Many wrappers in one document share one budget of fetches.
        auto before = server.requestCount();
        platform::Console::Capture console;
        auto outcome = parse(VastClient(options(2)), vast(many));
        ASSERT_TRUE(outcome->model);
        EXPECT_EQ(server.requestCount() - before, static_cast<std::size_t>(VastParser::kMaximumWrapperFetches));
    }
}

TEST_F(VastClientTest, StalledWrapperGivesTheTimeLimitErrorOnceAndStopsFetching) {
    server.route("GET", "/stall", ScriptedResponse::text(vast("")).after(60s));
    platform::ScopedManualClock clock;
    platform::Console::Capture console;
    VastClientOptions slow{5, 30.0, 10.0, std::nullopt};
    auto outcome = start(VastClient(slow), vast(wrapperAd("w", server.url("/stall"))));
    ASSERT_TRUE(server.waitForRequests(1, kBound));

    clock.advance(9s);
    platform::RunLoop::main().runUntilIdle(kBound);
    EXPECT_EQ(outcome->calls, 0);
    clock.advance(1s);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return outcome->calls > 0; }, kBound));
    EXPECT_FALSE(outcome->model);
    EXPECT_EQ(outcome->error, VastError::wrapperTimeLimitReached);

    // The stalled fetch is called off; the parse's own late result is dropped.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !console.lines().empty(); }, kBound));
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Unable to unwrap wrapper"});
    platform::RunLoop::main().runUntilIdle(kBound);
    EXPECT_EQ(outcome->calls, 1);
}

TEST_F(VastClientTest, OneStalledWrapperFetchGivesUpAtTheSingleWrapperLimit) {
    // The time limit (60 s, on the manual clock) never passes; only the single-wrapper limit, a fraction
    // of a second of real time, can end the stalled fetch, and the parse then goes on without it.
    server.route("GET", "/stall", ScriptedResponse::text(vast("")).after(60s));
    serve("/inline", vast("<Ad><InLine><AdTitle>next</AdTitle></InLine></Ad>"));
    platform::ScopedManualClock clock;
    platform::Console::Capture console;
    auto outcome = parse(VastClient(VastClientOptions{5, 0.2, 60.0, std::nullopt}),
                         vast(wrapperAd("stalled", server.url("/stall")) + wrapperAd("next", server.url("/inline"))));
    ASSERT_TRUE(outcome->model);
    ASSERT_EQ(outcome->model->ads.size(), 2u);
    EXPECT_EQ(outcome->model->ads[0].type, VAdType::wrapper);
    EXPECT_EQ(outcome->model->ads[1].type, VAdType::inline_);
    EXPECT_EQ(outcome->model->ads[1].adTitle, "next");
    // On a loaded machine the limit can pass before the request reaches the server; it is never sent twice.
    EXPECT_LE(requestsTo("/stall"), 1u);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Unable to unwrap wrapper"});
}

TEST_F(VastClientTest, StalledWrapperFetchesHoldNoSharedWorker) {
    // More parses than the shared pool has workers, each stuck in a wrapper fetch: other queues still run.
    server.route("GET", "/stall", ScriptedResponse::text(vast("")).after(60s));
    platform::ScopedManualClock clock;
    platform::Console::Capture console;
    const std::size_t parses = platform::WorkerPool::shared().size() + 1;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (std::size_t i = 0; i < parses; ++i) {
        // Neither limit passes while the fetches stall: the time limit runs on the manual clock.
        outcomes.push_back(start(VastClient(VastClientOptions{5, 60.0, 60.0, std::nullopt}),
                                 vast(wrapperAd("w", server.url("/stall")))));
    }
    // The loader opens a few connections to one host at a time; the other fetches wait their turn.
    ASSERT_TRUE(server.waitForRequests(std::min<std::size_t>(parses, 6), kBound));

    std::atomic<bool> ran{false};
    platform::DispatchQueue::make("other")->async([&] { ran = true; });
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return ran.load(); }, kBound));

    // The time limit ends them all, once each.
    clock.advance(60s);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->calls > 0; }); },
        kBound));
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome->error, VastError::wrapperTimeLimitReached);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return console.lines().size() == parses; }, kBound));
    platform::RunLoop::main().runUntilIdle(kBound);
    for (const auto& outcome : outcomes) EXPECT_EQ(outcome->calls, 1);
}

TEST_F(VastClientTest, AFloodOfEmptyAdsIsRefused) {
    std::string ads;
    while (ads.size() < 2 * 1024 * 1024) ads += "<Ad/>";
    auto outcome = parse(VastClient(options(5)), vast(ads));
    EXPECT_FALSE(outcome->model);
    EXPECT_EQ(outcome->error, VastError::unableToParseDocument);
}

TEST_F(VastClientTest, EscapesInATagURIReachTheServerAsWritten) {
    serve("/wrapped%20doc", vast("<Ad><InLine><AdTitle>found</AdTitle></InLine></Ad>"));
    auto outcome = parse(VastClient(options(5)), vast(wrapperAd("w", server.url("/wrapped%20doc?q=a%2Fb"))));
    ASSERT_TRUE(outcome->model);
    EXPECT_EQ(outcome->model->ads[0].adTitle, "found");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "q=a%2Fb");
}

TEST_F(VastClientTest, AFinishedParseIgnoresItsTimer) {
    platform::ScopedManualClock clock;
    auto outcome = parse(VastClient(options(5, 10.0)), vast("<Ad><InLine/></Ad>"));
    EXPECT_TRUE(outcome->model);
    clock.advance(60s);
    platform::RunLoop::main().runUntilIdle(kBound);
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(clock.clock().pendingCount(), 0u);
}

}  // namespace
}  // namespace orbelan
