// Start-up through the facade against a loopback server: where the keys come from, which requests go out,
// what the identity answer leaves in storage, the indexing fetch, and the stops of a kit used wrongly.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "orbelan.h"
#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Analytics/Events/TrackEvent.h"
#include "orbelan/Analytics/Plugins/Plugin.h"
#include "orbelan/Analytics/UserInfo.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/LoopbackFixture.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Storage/Storage.h"
#include "platform/device/DeviceInfo.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/json/Coding.h"
#include "platform/system/Console.h"
#include "platform/testing/ClosedPort.h"
#include "platform/time/Clock.h"
#include "support/TemporaryDirectory.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

// A configuration without a write key does not compile.
static_assert(!std::is_default_constructible_v<Orbelan::Config>);
using platform::Bundle;
using platform::JsonValue;
using testing::ScriptedResponse;

constexpr const char* kIdentityPath = "/api/unified-id";

// The headers are replaced after text() has built the response, so that the body goes out as JSON
// whatever text() set.
ScriptedResponse jsonReply(std::string body, int status = 200) {
    ScriptedResponse response = ScriptedResponse::text(std::move(body), status);
    response.headers = {{"Content-Type", "application/json"}};
    return response;
}

// Notes the anonymous id of every track event of its engine, by event name, and stops the event: nothing is
// stored that a later test's shutdown would have to send.
class TrackRecorder : public Plugin {
public:
    PluginType type() const override { return PluginType::before; }
    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override {
        // The cast gives null for other event types, and those pass on unchanged. A track event
        // without an anonymous id is noted with an empty text, so it still counts.
        if (auto track = eventCast<TrackEvent>(event)) {
            std::lock_guard guard(lock_);
            seen_.emplace_back(track->event, track->anonymousId.value_or(""));
            return nullptr;
        }
        return event;
    }
    // Gives one entry per event in order of arrival, so the size tells how many events of that
    // name the engine saw.
    std::vector<std::string> idsOf(const std::string& name) const {
        std::lock_guard guard(lock_);
        std::vector<std::string> ids;
        for (const auto& [event, id] : seen_) {
            if (event == name) ids.push_back(id);
        }
        return ids;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, std::string>> seen_;
};

class OrbelanStartTest : public test::LoopbackTest {
protected:
    void SetUp() override {
        // The sandbox comes first, so that whatever the kit stores from here on lands in the
        // temporary directory.
        platform::Sandbox::setRoot(sandbox_.path().string());
        LoopbackTest::SetUp();
        // An empty info dictionary keeps an earlier test's "OrbelanSDKConfig" from supplying keys
        // to this one.
        Bundle::setMain({});
    }
    void TearDown() override {
        // Runs what is still queued while the sandbox and the loopback set-up are in place.
        platform::RunLoop::main().runUntilIdle(2s);
        Bundle::setMain({});
        LoopbackTest::TearDown();
        platform::Sandbox::setRoot(std::nullopt);
    }

    // A write key of this test alone, so stored ids never leak between tests.
    static std::string key(const std::string& suffix = "") {
        // For the test named T, key("-ad") gives "start-T-ad".
        return std::string("start-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
    }
    // Must be called before the start that asks for this key, or the request may find no route.
    void serveContainer(const std::string& writeKey) {
        Container container;
        container.id = 9;
        container.core.url = server.url("/core");
        server.route("POST", "/container/" + writeKey, jsonReply(platform::json::encodeText(container).value()));
    }
    std::vector<std::string> pathsOf(const std::string& method) const {
        std::vector<std::string> paths;
        for (const auto& request : server.requests()) {
            if (request.method == method) paths.push_back(request.path);
        }
        return paths;
    }
    // Counts requests by path alone, over the server's whole life. Tests with several rounds
    // therefore compare with an earlier count.
    std::size_t count(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& request : server.requests()) n += request.path == path ? 1 : 0;
        return n;
    }
    // The answer is delivered through the main loop, so the loop has to turn for the container to
    // show up.
    bool containerArrived() {
        return runUntil([] { return Orbelan::adNetworkContainer().has_value(); });
    }
    // Reads what is stored, which can differ from the id the running engine puts on its events: a
    // token from the service is stored at once, but used from the next start.
    static std::optional<std::string> storedAnonymousId() {
        return AnalyticsStorage::of(*Analytics::sharedInstance())->read<std::string>(Storage::Constants::anonymousId);
    }

    testsupport::TemporaryDirectory sandbox_;
    platform::ScopedManualClock clock_;
};

TEST_F(OrbelanStartTest, ContainerIsRequestedForTheAdNetworkKeyOrElseTheAnalyticsKey) {
    struct Case {
        const char* label;
        std::optional<Orbelan::Config> config;
        std::optional<JsonValue::Object> info;
        std::string expectedKey;
    };
    // A given configuration wins over the info dictionary. Within either, the ad network's key is
    // taken if there is one, else the analytics key.
    const Case cases[] = {
        {"config with both keys", Orbelan::Config(key("-a"), key("-ad")), std::nullopt, key("-ad")},
        {"config with the analytics key", Orbelan::Config(key("-b")), std::nullopt, key("-b")},
        {"info with the analytics key", std::nullopt, JsonValue::Object{{"writeKey", key("-c")}}, key("-c")},
        {"info with both and another text", std::nullopt,
         JsonValue::Object{{"writeKey", key("-d")}, {"writeKeyForAdNetwork", key("-dad")}, {"note", "x"}}, key("-dad")},
        {"config wins over info", Orbelan::Config(key("-e")), JsonValue::Object{{"writeKey", key("-f")}}, key("-e")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        JsonValue::Object info;
        if (c.info) info.emplace("OrbelanSDKConfig", JsonValue(*c.info));
        // Replaces the dictionary on every round; the rounds with just a configuration get an
        // empty one.
        Bundle::setMain(info);
        // Just the expected key has a route. If the kit asked for another key, no container would
        // arrive and the round would fail.
        serveContainer(c.expectedKey);
        Orbelan::start(c.config);
        // Also shows that the container of the previous round is gone, since each start sets up a
        // new runtime.
        EXPECT_FALSE(Orbelan::adNetworkContainer()) << "nothing before the answer";
        if (!c.expectedKey.empty()) {
            ASSERT_TRUE(containerArrived());
            EXPECT_EQ(Orbelan::adNetworkContainer()->configurationID, c.expectedKey);
        }
    }
}

TEST_F(OrbelanStartTest, IdentityIsAskedForOnlyWhileNoAnonymousIdIsStored) {
    server.route("POST", kIdentityPath, jsonReply(R"({"code":0,"data":{"unifiedId":"u","tokenId":"token-1"}})"));
    serveContainer(key());
    // The capture begins before the start, so that no line the start prints escapes the search for
    // the token.
    platform::Console::Capture console;
    Orbelan::start(Orbelan::Config(key()));
    // The stored id becomes the token once the service's answer has been handled on the main loop.
    ASSERT_TRUE(runUntil([&] { return storedAnonymousId() == std::optional<std::string>("token-1"); }));
    EXPECT_EQ(count(kIdentityPath), 1u);
    for (const auto& line : console.lines()) {
        EXPECT_EQ(line.find("token-1"), std::string::npos) << "the token is never printed: " << line;
    }

    // Held across the second start, the first engine's address cannot be reused, so a new engine
    // is sure to compare unequal.
    const auto firstEngine = Analytics::sharedInstance();
    const auto firstRuntime = AdNetwork::sharedInstance();
    const auto firstSession = Session::sharedInstance();
    Orbelan::start(Orbelan::Config(key()));
    // Waiting for the second container gives a wrongly sent second identity request time to reach
    // the server before the count.
    ASSERT_TRUE(containerArrived());
    EXPECT_EQ(count(kIdentityPath), 1u) << "a stored id asks for none";
    EXPECT_EQ(count("/container/" + key()), 2u) << "every start asks for the container";
    EXPECT_NE(Analytics::sharedInstance(), firstEngine);
    EXPECT_NE(AdNetwork::sharedInstance(), firstRuntime);
    EXPECT_NE(Session::sharedInstance(), firstSession);
}

TEST_F(OrbelanStartTest, AnIdentityTokenIsTheEventsIdOnlyFromTheNextStart) {
    server.route("POST", kIdentityPath, jsonReply(R"({"code":0,"data":{"unifiedId":"u","tokenId":"token-1"}})"));
    serveContainer(key());
    Orbelan::start(Orbelan::Config(key()));
    // A plugin belongs to the engine it was added to, so each start needs a recorder of its own.
    const auto answeredSeen = Analytics::sharedInstance()->add(std::make_shared<TrackRecorder>());
    ASSERT_TRUE(runUntil([&] { return storedAnonymousId() == std::optional<std::string>("token-1"); }));
    // Sent after the token was stored, by an engine that started before it. This event must still
    // carry the engine's first id.
    Orbelan::track("Answered");
    Orbelan::start(Orbelan::Config(key()));
    const auto nextSeen = Analytics::sharedInstance()->add(std::make_shared<TrackRecorder>());
    Orbelan::track("Next start");
    // Lets events still under way reach the recorders before they are read.
    platform::RunLoop::main().runUntilIdle(2s);

    // The sizes are asserted first, because front() on an empty list is undefined.
    ASSERT_EQ(answeredSeen->idsOf("Answered").size(), 1u);
    ASSERT_EQ(nextSeen->idsOf("Next start").size(), 1u);
    EXPECT_NE(answeredSeen->idsOf("Answered").front(), "token-1") << "an engine reads the id once, as it starts";
    EXPECT_EQ(nextSeen->idsOf("Next start").front(), "token-1");
}

// If the first start did not keep its new id at once, the second would find none, make another,
// and turn one user into two.
TEST_F(OrbelanStartTest, TwoQuickStartsOfOneKeyOnAFreshFolderAreOneUser) {
    // No identity route: the service's answer carries no token, so the starts alone decide the stored id.
    serveContainer(key());
    Orbelan::start(Orbelan::Config(key()));
    const auto firstSeen = Analytics::sharedInstance()->add(std::make_shared<TrackRecorder>());
    Orbelan::track("Before");
    // At once: the main queue has not run since the first start.
    Orbelan::start(Orbelan::Config(key()));
    const auto secondSeen = Analytics::sharedInstance()->add(std::make_shared<TrackRecorder>());
    Orbelan::track("After");
    platform::RunLoop::main().runUntilIdle(2s);

    ASSERT_EQ(firstSeen->idsOf("Before").size(), 1u);
    ASSERT_EQ(secondSeen->idsOf("After").size(), 1u);
    const std::string id = firstSeen->idsOf("Before").front();
    EXPECT_EQ(secondSeen->idsOf("After").front(), id) << "one key is one user";
    // A second start that wrote an id of its own would show here, even if its events happened to
    // carry the right one.
    EXPECT_EQ(storedAnonymousId(), id) << "the second start keeps the first start's id";
}

TEST_F(OrbelanStartTest, AFirstStartKeepsItsIdAtOnceAndSavesItOffTheCallingThreadBeforeShutdownEnds) {
    serveContainer(key());
    // Every sync of the disk waits this long: a start that saved the id itself would return with the file written.
    platform::FileSystem::Faults slowDisk;
    // One second is long enough for a save made on the calling thread to show: start would then
    // return with the file already there.
    slowDisk.syncDelay = 1s;
    platform::FileSystem::setFaults(slowDisk);
    Orbelan::start(Orbelan::Config(key()));
    // Read straight from the engine's state, which holds the id before anything has reached the
    // disk.
    const std::string id = Analytics::sharedInstance()->store().currentState<UserInfo>()->anonymousId;
    // The suite's name is the fixed prefix followed by the write key, and its path says where the
    // save will appear.
    const auto suiteFile = platform::UserDefaults::suite(std::string(Storage::suiteNamePrefix) + key()).value()->path();
    EXPECT_FALSE(std::filesystem::exists(suiteFile)) << "the save waits on the storage's disk queue";
    // Kept already: every storage of the key in the process reads it, as the next start does.
    EXPECT_EQ(Storage::make(key())->read<std::string>(Storage::Constants::anonymousId), id);
    // The delay applies to the whole process, so it is lifted before shutdown has to wait for the
    // save, and before later tests.
    platform::FileSystem::setFaults({});

    // Shutdown ends the kit's threads only once the queue has saved it: the next run finds it on disk.
    Orbelan::shutdown(10s);
    testsupport::TemporaryDirectory nextRun;
    // Read under another root, the id must come from the copied files and not from what this
    // process still holds for the old path. The copy is recursive because the kit's files lie in
    // subdirectories.
    std::filesystem::copy(sandbox_.path(), nextRun.path(), std::filesystem::copy_options::recursive);
    platform::Sandbox::setRoot(nextRun.path().string());
    EXPECT_EQ(Storage::make(key())->read<std::string>(Storage::Constants::anonymousId), id) << "the next run";
    // nextRun ends with this test body, so the root goes back to the fixture's directory before
    // TearDown runs.
    platform::Sandbox::setRoot(sandbox_.path().string());
}

TEST_F(OrbelanStartTest, AReplacedEngineStopsFollowingTheApplicationAtOnce) {
    serveContainer(key());
    Orbelan::start(Orbelan::Config(key()));
    // Work still under way on the replaced engine keeps it alive for a while; here the test does.
    const auto replaced = Analytics::sharedInstance();
    // The recorder on the replaced engine is there to prove a negative: it would note the event if
    // that engine still listened.
    const auto replacedSeen = replaced->add(std::make_shared<TrackRecorder>());
    Orbelan::start(Orbelan::Config(key()));
    const auto currentSeen = Analytics::sharedInstance()->add(std::make_shared<TrackRecorder>());

    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    // Checked with no loop run in between, so the event must be made while the post is under way.
    // Were both engines following, one move to the background would be counted twice.
    EXPECT_EQ(currentSeen->idsOf("Application Backgrounded").size(), 1u);
    EXPECT_EQ(replacedSeen->idsOf("Application Backgrounded").size(), 0u) << "one post is one event";
}

TEST_F(OrbelanStartTest, VendorIdentifierIsOnDiskAfterAPromptShutdownAndTheSameOnEveryStart) {
    serveContainer(key());
    Orbelan::start(Orbelan::Config(key()));
    const auto id = platform::DeviceInfo::identifierForVendor();
    ASSERT_TRUE(id.has_value());
    // Shutdown follows at once, with no turn of the main loop, so it has to wait by itself until
    // the identifier is written.
    ASSERT_TRUE(Orbelan::shutdown(10s));

    // Starting again after a shutdown must work within one process.
    Orbelan::start(Orbelan::Config(key()));
    EXPECT_EQ(platform::DeviceInfo::identifierForVendor(), id) << "a second start in the process";
    ASSERT_TRUE(Orbelan::shutdown(10s));

    // The next run reads only what reached the disk: a copy of the sandbox, opened afresh.
    testsupport::TemporaryDirectory nextRun;
    std::filesystem::copy(sandbox_.path(), nextRun.path(), std::filesystem::copy_options::recursive);
    platform::Sandbox::setRoot(nextRun.path().string());
    EXPECT_EQ(platform::DeviceInfo::identifierForVendor(), id) << "the next run";
    platform::Sandbox::setRoot(sandbox_.path().string());
}

TEST_F(OrbelanStartTest, IdentityAnswersThatCarryNoTokenLeaveTheStoredIdAlone) {
    struct Case {
        const char* label;
        ScriptedResponse answer;
    };
    // The answers fail at different stages: by status, as JSON, by a field's type, or for want of
    // a usable token. The 404 and the wrong type do hold a token, which must still be ignored: one
    // because of its status, the other because "code" is a text instead of a number.
    const Case cases[] = {
        {"not found", jsonReply(R"({"data":{"tokenId":"never"}})", 404)},
        {"server error", ScriptedResponse::text("oops", 500)},
        {"not JSON", jsonReply("<html>")},
        {"wrong type", jsonReply(R"({"code":"0","data":{"tokenId":"never"}})")},
        {"empty object", jsonReply("{}")},
        {"data without token", jsonReply(R"({"data":{"unifiedId":"u"}})")},
        {"empty token", jsonReply(R"({"code":0,"data":{"unifiedId":"u","tokenId":""}})")},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh key each round, ending in "-0", "-1" and so on. With an id already stored, the
        // start would not ask the service at all.
        const std::string writeKey = key("-" + std::to_string(round++));
        server.route("POST", kIdentityPath, c.answer);
        serveContainer(writeKey);
        // The server's log grows over the rounds, so this round's request is the one beyond this
        // count.
        const std::size_t before = count(kIdentityPath);
        platform::Console::Capture console;
        Orbelan::start(Orbelan::Config(writeKey));
        // The engine writes its own fresh id when the store first delivers the user state.
        ASSERT_TRUE(runUntil([&] { return count(kIdentityPath) == before + 1 && storedAnonymousId().has_value(); }));
        const auto own = storedAnonymousId();
        // The printed failure marks that the answer has been handled. Comparing ids before that
        // would pass without testing anything. Which of the two texts appears depends on how the
        // answer fails.
        ASSERT_TRUE(runUntil([&] {
            for (const auto& line : console.lines()) {
                if (line.find("Error::") != std::string::npos || line.find("error parser") != std::string::npos) {
                    return true;
                }
            }
            return false;
        }));
        // Gives a late write of the id its chance before the comparison.
        platform::RunLoop::main().runUntilIdle(2s);
        EXPECT_EQ(storedAnonymousId(), own);
        // The id in "own" was read after the request had reached the server, so a wrongly stored
        // token could already be in it. The comparisons with fixed texts cover that case.
        EXPECT_NE(storedAnonymousId(), std::optional<std::string>("never"));
        EXPECT_NE(storedAnonymousId(), std::optional<std::string>(""));
    }
}

TEST_F(OrbelanStartTest, IndexingFetchUsesTheAnalyticsKeyAndAnswersWithStartSeconds) {
    serveContainer(key("-ad"));
    // The third timecode has no start. It keeps its place in the answer with 0, which gives 10,
    // 40, 0.
    server.route("GET", "/sdk/v1/content/movie-1/indexing",
                 jsonReply(R"({"msg":"ok","data":{"content_id":1,"timecodes":[
                     {"start":10,"end":20},{"start":40,"end":50},{"end":5}]}})"));
    // The two keys differ, so the query shows which one the indexing fetch uses.
    Orbelan::start(Orbelan::Config(key(), key("-ad")));
    std::optional<Result<std::vector<std::int64_t>>> answer;
    Orbelan::getVideoIndexingDataByContentId("movie-1", Orbelan::Config(key(), key("-ad")),
                                             [&](auto result) { answer = std::move(result); });
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->isSuccess());
    EXPECT_EQ(answer->value(), (std::vector<std::int64_t>{10, 40, 0}));
    for (const auto& request : server.requests()) {
        if (request.path == "/sdk/v1/content/movie-1/indexing") {
            // The analytics key is expected here, although the container was asked for with the ad
            // network's key.
            EXPECT_EQ(request.query, "container_uuid=" + key());
        }
    }

    // The call without a configuration takes its key from the info dictionary, not from the start
    // above. A third key, ending in "-info", tells the two apart.
    Bundle::setMain({{"OrbelanSDKConfig", JsonValue(JsonValue::Object{{"writeKey", key("-info")}})}});
    // Emptied first, or the wait below would end at once on the previous answer.
    answer.reset();
    Orbelan::getVideoIndexingDataByContentId("missing", [&](auto result) { answer = std::move(result); });
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->isFailure());
    // The fetch fails for want of a route, but the server still logged it. Comparing the whole
    // list also shows that it was sent just once.
    std::vector<std::string> queries;
    for (const auto& request : server.requests()) {
        if (request.path == "/sdk/v1/content/missing/indexing") queries.push_back(request.query);
    }
    EXPECT_EQ(queries, std::vector<std::string>{"container_uuid=" + key("-info")});
}

TEST_F(OrbelanStartTest, AFailedContainerRequestKeepsItsLineAndReportsTheCause) {
    struct Case {
        const char* label;
        std::optional<ScriptedResponse> answer;  // none: the server has no such route
        const char* cause;
    };
    // The expected causes stop short of the closing brackets, since they are searched for as a
    // part of the line.
    const Case cases[] = {
        {"unknown key", std::nullopt,
         "The container request failed: responseFailed(reason: invalidHTTPStatusAPIError(status: 404"},
        {"not a container", jsonReply(R"({"id":"nine"})"),
         "The container request failed: responseFailed(reason: dataParsingFailed("},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string writeKey = key("-" + std::to_string(round++));
        // Left without a route, the key gets the server's own 404, which is the status the first
        // case expects.
        if (c.answer) server.route("POST", "/container/" + writeKey, *c.answer);
        platform::Console::Capture console;
        Orbelan::start(Orbelan::Config(writeKey));
        ASSERT_TRUE(runUntil([&] {
            for (const auto& line : console.lines()) {
                if (line.find(c.cause) != std::string::npos) return true;
            }
            return false;
        }));
        bool fixedLine = false;
        for (const auto& line : console.lines()) {
            // rfind from position 0 matches just at the start of a line. The or-assignment keeps
            // an earlier match through the lines that follow.
            fixedLine |= line.rfind("[OrbelanUniversalSDK] OrbelanAdNetwork couldn't be initialized due to ", 0) == 0;
        }
        EXPECT_TRUE(fixedLine) << "the fixed failure line stays";
    }
}

TEST_F(OrbelanStartTest, AFailedIdentityRequestKeepsItsLineAndNamesTheCauseNext) {
    struct Case {
        const char* label;
        std::optional<ScriptedResponse> answer;  // none: nothing listens at the endpoints' port
        const char* fixedLine;
        const char* causeLine;
    };
    // These lines are compared whole, not by a part. The fixed line carries "Invalid 503" for a
    // bad status but no detail for a refused connection.
    const Case cases[] = {
        {"refused connection", std::nullopt, "[OrbelanUniversalSDK] Error::Not yet implemented: ",
         "[OrbelanUniversalSDK] The unified-identity request failed: responseFailed(reason: "
         "URLSessionError(Could not connect to the server.))"},
        {"unavailable service", jsonReply("", 503), "[OrbelanUniversalSDK] Error::Not yet implemented: Invalid 503",
         "[OrbelanUniversalSDK] The unified-identity request failed: responseFailed(reason: "
         "invalidHTTPStatusAPIError(status: 503))"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string writeKey = key("-" + std::to_string(round++));
        if (c.answer) {
            server.route("POST", kIdentityPath, *c.answer);
            serveContainer(writeKey);
        }
        // Set before the start, which sends the request. For the first case the address is a
        // loopback port with no listener, so the connection is refused.
        ASSERT_TRUE(setEndpointHostOverride(c.answer ? server.baseURL()
                                                     : "http://127.0.0.1:" + std::to_string(testing::closedPort())));
        platform::Console::Capture console;
        Orbelan::start(Orbelan::Config(writeKey));
        // Gives the position of the cause line and not just its presence, so that the line before
        // it can be looked at.
        const auto causeAt = [&]() -> std::optional<std::size_t> {
            const auto lines = console.lines();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (lines[i] == c.causeLine) return i;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(runUntil([&] { return causeAt().has_value(); }));
        const std::size_t at = *causeAt();
        // At position 0 the index at - 1 would wrap, as it is unsigned.
        ASSERT_GT(at, 0u);
        EXPECT_EQ(console.lines()[at - 1], c.fixedLine) << "the fixed line stays, right before the cause";
        // The next round may need the server again, so the closed port must not stay in force.
        ASSERT_TRUE(setEndpointHostOverride(server.baseURL()));
    }
}

TEST_F(OrbelanStartTest, TheThreadThatStartsTheKitBecomesTheMainThread) {
    serveContainer(key());
    bool starterIsMain = false;
    std::thread starter([&] {
        Orbelan::start(Orbelan::Config(key()));
        starterIsMain = platform::isMainThread();
    });
    // After join the other thread's write to starterIsMain can be read without a lock.
    starter.join();
    // Must be read before the hand-back below, which would make it true whatever the start had
    // done.
    const bool testThreadIsMain = platform::isMainThread();
    // Hand the main thread back to the test before anything can fail.
    platform::adoptCallingThreadAsMain();
    EXPECT_TRUE(starterIsMain);
    EXPECT_FALSE(testThreadIsMain);
    // The test's thread is the main one again, so it can run the loop that delivers the container.
    EXPECT_TRUE(containerArrived());
}

using OrbelanStartDeathTest = OrbelanStartTest;

TEST_F(OrbelanStartDeathTest, UnreadableInfoDictionaryStopsStartUpNamingTheCheckThatFailed) {
    // The kit runs threads by now: the child re-executes instead of forking a threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The part that all cases share, written as a regular expression. Each case appends the check
    // it expects to fail, so a stop for another reason does not match.
    const std::string message =
        "\\[OrbelanUniversalSDK\\] The Orbelan SDK was initialized incorrectly\\. Clients should follow the "
        "instructions to add a valid Write Key inside the Info\\.plist\\. \n"
        "\\[OrbelanUniversalSDK\\] orbelan::Orbelan::start \\(C: orbelan_startWithConfig\\) needs an "
        "orbelan::Orbelan::Config, or an info dictionary JSON file \\(orbelan::Orbelan::loadInfoDictionary, C: "
        "orbelan_load_info_dictionary\\) with .*; ";
    struct Case {
        std::optional<JsonValue> entry;
        const char* failedCheck;
    };
    // The checks go from the outside in: the entry is there, it is a dictionary, it has
    // "writeKey", and all its values are texts. A good write key does not help when another value,
    // such as "debug", is a boolean; an ad network key alone is not enough either.
    const Case cases[] = {
        {std::nullopt, "the info dictionary has no \"OrbelanSDKConfig\" entry\\."},
        {JsonValue("writeKey"), "\"OrbelanSDKConfig\" is not a dictionary\\."},
        {JsonValue(JsonValue::Object{{"writeKeyForAdNetwork", "ad"}}), "\"OrbelanSDKConfig\" has no \"writeKey\"\\."},
        {JsonValue(JsonValue::Object{{"writeKey", std::int64_t{5}}}),
         "\"OrbelanSDKConfig\" holds \"writeKey\", which is not a text\\."},
        {JsonValue(JsonValue::Object{{"writeKey", "k"}, {"debug", true}}),
         "\"OrbelanSDKConfig\" holds \"debug\", which is not a text\\."},
        {JsonValue(JsonValue::Object{{"writeKey", "k"}, {"nested", JsonValue(JsonValue::Object{})}}),
         "\"OrbelanSDKConfig\" holds \"nested\", which is not a text\\."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failedCheck);
        // An unrelated entry shows that a dictionary which loaded, but lacks the kit's own entry,
        // is told apart.
        JsonValue::Object info{{"CFBundleName", "Host"}};
        if (c.entry) info.emplace("OrbelanSDKConfig", *c.entry);
        // The re-executed child runs this body from the top and sets the same dictionary before it
        // reaches its own start call.
        Bundle::setMain(info);
        EXPECT_DEATH(Orbelan::start(), message + c.failedCheck);
    }
}

TEST_F(OrbelanStartDeathTest, AnInfoDictionaryFileThatDidNotLoadIsNamedInTheStop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* label;
        std::string contents;  // empty: no file at all
        const char* reason;
    };
    const Case cases[] = {
        {"no file", "", "info\\.json: "},
        {"malformed JSON", "{\"OrbelanSDKConfig\": {", "info\\.json: .+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = (sandbox_.path() / "info.json").string();
        std::filesystem::remove(path);
        // The stream is a temporary: it closes at the end of this statement, so the file is
        // complete before it is loaded.
        if (!c.contents.empty()) std::ofstream(path) << c.contents;
        // Gives the reason as text when loading fails and nullopt when it succeeds. The kit also
        // remembers the failure, which is how the later stop can name it.
        const auto failure = Orbelan::loadInfoDictionary(path);
        ASSERT_TRUE(failure.has_value()) << "a file that does not load is refused";
        EXPECT_FALSE(failure->empty());
        // The directory ahead of info.json is left to the pattern. The stop must give both the
        // loading failure and the missing entry that follows from it.
        EXPECT_DEATH(Orbelan::start(), std::string("the info dictionary's JSON file did not load \\(.*") + c.reason +
                                           ".*\\), so the info dictionary has no \"OrbelanSDKConfig\" entry");
    }
    // A later good file clears the earlier failure.
    const std::string path = (sandbox_.path() / "good.json").string();
    std::ofstream(path) << R"({"OrbelanSDKConfig": {"writeKey": ")" << key() << R"("}})";
    EXPECT_EQ(Orbelan::loadInfoDictionary(path), std::nullopt);
    serveContainer(key());
    // Started without a configuration, so the key can come from nowhere but the file just loaded.
    Orbelan::start();
    EXPECT_TRUE(containerArrived());
}

TEST_F(OrbelanStartDeathTest, WriteKeysThatCannotNameADirectoryAreRefusedAtStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string rule = " that names a directory \\(not \"\\.\" or \"\\.\\.\", no \"/\" and no NUL\\)\\.";
    // The analytics write key names the suite's file as well, which bounds its length.
    const std::string analyticsRule = ": a write key must be a non-empty text of at most 223 bytes" + rule;
    // This rule has no length in it: the ad network's key may be longer than a file name.
    const std::string adNetworkRule = ": a write key must be a non-empty text" + rule;
    struct Case {
        const char* label;
        std::optional<Orbelan::Config> config;
        std::optional<JsonValue::Object> info;
        const char* which;
    };
    // Each key breaks one part of the rule. In the ad network case the analytics key "fine" is
    // valid, so the refusal must name the second key.
    const Case cases[] = {
        {"empty", Orbelan::Config(""), std::nullopt, "analytics write key"},
        {"a slash", Orbelan::Config("bad/key"), std::nullopt, "analytics write key"},
        {"parent", Orbelan::Config(".."), std::nullopt, "analytics write key"},
        {"ad network's", Orbelan::Config("fine", "bad/key"), std::nullopt, "ad network's write key"},
        {"from the info dictionary", std::nullopt, JsonValue::Object{{"writeKey", ""}}, "analytics write key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        JsonValue::Object info;
        if (c.info) info.emplace("OrbelanSDKConfig", JsonValue(*c.info));
        Bundle::setMain(info);
        // The pattern starts with the end of the general sentence, so both that sentence and the
        // line naming the refused key have to be printed.
        EXPECT_DEATH(Orbelan::start(c.config),
                     "Write Key inside the Info\\.plist\\. \n\\[OrbelanUniversalSDK\\] "
                     "orbelan::Orbelan::start \\(C: orbelan_startWithConfig\\) refused the " +
                         std::string(c.which) +
                         (std::string(c.which) == "analytics write key" ? analyticsRule : adNetworkRule));
    }
}

TEST_F(OrbelanStartDeathTest, AnalyticsWriteKeysTooLongForTheirFilesAreRefusedAtStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The suite's file name adds 25 bytes to the key and its save's temporary name 7 more, within the 255
    // bytes of a file name; the batch files' directory is the key itself.
    struct Case {
        std::size_t length;
        bool refused;
    };
    // With 223 bytes the temporary name is 223 + 25 + 7 = 255, which just fits. With 224 the
    // suite's file still fits at 249, but the temporary name needs 256. From 231 on the suite's
    // own name is too long at 256, and a key of 256 could not even name its directory.
    const Case cases[] = {{223, false}, {224, true}, {231, true}, {256, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Pads the test's key with "k" to the exact length. The key is 61 bytes long, so 223 takes
        // 162 more; a length below 61 would make the unsigned subtraction wrap.
        const std::string writeKey = key() + std::string(c.length - key().size(), 'k');
        if (c.refused) {
            EXPECT_DEATH(Orbelan::start(Orbelan::Config(writeKey)),
                         "refused the analytics write key: a write key must be a non-empty text of at most 223 bytes "
                         "that names a directory");
            continue;
        }
        serveContainer(writeKey);
        Orbelan::start(Orbelan::Config(writeKey));
        auto storage = AnalyticsStorage::of(*Analytics::sharedInstance());
        // Writing a value makes the suite's file appear, which proves that the longest accepted
        // key really can be saved.
        storage->write(Storage::Constants::userId, std::optional<std::string>("u"));
        EXPECT_TRUE(std::filesystem::exists(
            platform::UserDefaults::suite(std::string(Storage::suiteNamePrefix) + writeKey).value()->path()));
        Orbelan::track("Long Key");
        // The event's file lies in the directory named by the key, so this covers the other place
        // where the length matters.
        EXPECT_FALSE(storage->readEventFiles(Storage::Constants::events).value().empty());
    }
    // The ad network's key names no file: only the directory rule holds it.
    const std::string adNetworkKey(300, 'a');
    serveContainer(adNetworkKey);
    Orbelan::start(Orbelan::Config(key(), adNetworkKey));
    EXPECT_TRUE(containerArrived());
}

TEST_F(OrbelanStartDeathTest, UseBeforeStartUpStopsWithTheMissingServicesMessage) {
    // The kit runs threads by now: the child re-executes instead of forking a threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The runtime is removed within the statement, so the child alone loses it. The message has to
    // give the general advice and then name the call to make, in C++ and in C.
    EXPECT_DEATH(
        {
            AdNetwork::setSharedInstance(nullptr);
            Orbelan::adNetworkContainer();
        },
        "\\[OrbelanUniversalSDK\\] Use AdNetwork before setup\\. Please call `OrbelanUniversalSDK\\.start\\(\\)` "
        "before you do any other things in OrbelanUniversalSDK\\.\n\\[OrbelanUniversalSDK\\] Call "
        "orbelan::Orbelan::start \\(C: orbelan_startWithConfig\\) before any other call of the kit\\.");
    // The info dictionary is read before the runtime is looked for.
    EXPECT_DEATH(
        {
            AdNetwork::setSharedInstance(nullptr);
            Orbelan::getVideoIndexingDataByContentId("c", [](auto) {});
        },
        "Info\\.plist before \n\\[OrbelanUniversalSDK\\] orbelan::Orbelan::getVideoIndexingDataByContentId .*no "
        "\"OrbelanSDKConfig\" entry");
    // An explicit nullopt goes to the overload that takes a configuration. It fails on the missing
    // keys too, but with a differently worded sentence: "Info.plist." here, "Info.plist before"
    // above.
    EXPECT_DEATH(
        {
            AdNetwork::setSharedInstance(nullptr);
            Orbelan::getVideoIndexingDataByContentId("c", std::nullopt, [](auto) {});
        },
        "Info\\.plist\\. \n\\[OrbelanUniversalSDK\\] orbelan::Orbelan::getVideoIndexingDataByContentId ");
    // With a configuration the keys are found, so the call gets as far as the missing runtime and
    // stops there.
    EXPECT_DEATH(
        {
            AdNetwork::setSharedInstance(nullptr);
            Orbelan::getVideoIndexingDataByContentId("c", Orbelan::Config("k"), [](auto) {});
        },
        "Use AdNetwork before setup");
}

TEST_F(OrbelanStartDeathTest, TheCIndexingCallWithoutAConfigurationStopsNamingItselfThoughTheKitWasStarted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Started with a configuration and no info dictionary: the indexing call without one finds no keys, for it does
    // not take the started kit's.
    serveContainer(key());
    orbelan_config* config = orbelan_config_new(key().c_str(), nullptr);
    ASSERT_NE(config, nullptr);
    orbelan_startWithConfig(config);
    // Freed as soon as the start returns. The container that arrives below shows that the start
    // does not need it any longer.
    orbelan_config_free(config);
    ASSERT_TRUE(containerArrived());
    // The empty dictionary from SetUp holds no keys, so the call stops before the null callback
    // could matter. The message must name the C function as well, since that is what the host
    // called.
    EXPECT_DEATH(orbelan_get_video_indexing_data_by_content_id("content", nullptr, nullptr, nullptr),
                 "\\[OrbelanUniversalSDK\\] orbelan::Orbelan::getVideoIndexingDataByContentId \\(C: "
                 "orbelan_get_video_indexing_data_by_content_id\\) needs an orbelan::Orbelan::Config, or an info "
                 "dictionary JSON file .*no info dictionary JSON file was loaded, so the info dictionary has no "
                 "\"OrbelanSDKConfig\" entry\\.");
}

}  // namespace
}  // namespace orbelan
