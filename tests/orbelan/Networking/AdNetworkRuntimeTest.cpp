/*
 * Drives AdNetwork against a scripted loopback server and checks what a container reply, a refusal
 * or a failure leaves behind. A setup posts to the route of its write key; a decoded reply puts
 * the container into the AdNetwork and its capping into that object's own CappingManager, which
 * later setups ask first. The shared slots for both are process-wide, so a test that reads through
 * them installs an AdNetwork beforehand. Later tests feed video indexing replies in directly,
 * check that snapshots stay unchanged, and run readers and writers on several threads. The death
 * tests at the end use the slots while they are still empty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/Networking/AdController.h"
#include "orbelan/Networking/AdNetwork.h"
#include "orbelan/Networking/CappingManager.h"
#include "orbelan/Networking/LoopbackFixture.h"
#include "orbelan/Networking/VideoIndexingRequest.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/json/Coding.h"
#include "platform/system/Console.h"

namespace orbelan {
namespace {

// The text in extra is spliced in ahead of "capping", so a non-empty value must end with its own
// comma or the JSON breaks. The configurationID "from-body" differs from the write keys used here,
// which lets a test tell which of the two was stored. For example, containerBody(1) ends in
// "capping": {"blacklist": 1, "second": 1, "minute": 2, "hour": 3, "day": 4}.
std::string containerBody(int blacklist, const std::string& extra = "") {
    return R"({"id": 3, "core": {"url": "https://core.example/bid", "name": "core", "domain": "d", "type": "t"},
              "inventories": [], "configurationID": "from-body", )" +
           extra + R"("capping": {"blacklist": )" + std::to_string(blacklist) +
           R"(, "second": 1, "minute": 2, "hour": 3, "day": 4}})";
}

// A line must be equal as a whole; a longer line that merely includes the text does not count.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& candidate : lines) {
        if (candidate == line) return true;
    }
    return false;
}

// Starting rfind at position 0 lets it match only at the very beginning, so the rest of the text
// is not scanned.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class AdNetworkRuntime : public test::LoopbackTest {
protected:
    // Runs setup on adNetwork and waits for its completion on the main queue.
    Result<Container> setUp(const std::shared_ptr<AdNetwork>& adNetwork, const std::string& writeKey) {
        // Empty means that no completion has come yet, which is different from a Result that holds
        // a failure.
        std::optional<Result<Container>> result;
        bool onMain = false;
        adNetwork->setup(writeKey, [&](Result<Container> r) {
            onMain = platform::isMainThread();
            result = std::move(r);
        });
        // The completion arrives through the main run loop, so this thread has to keep running it
        // instead of blocking. EXPECT is used because an ASSERT returns without a value, which
        // does not compile in a function that returns a Result.
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(onMain);
        // After a timeout the caller still gets a failure, so its own assertion reports the
        // problem and no empty optional is read.
        return result ? *result
                      : Result<Container>::failure(
                            OrbelanSDKError::requestFailed(OrbelanSDKError::RequestErrorReason::missingURL()));
    }
};

TEST_F(AdNetworkRuntime, SetupStoresTheContainerWithItsWriteKeyAndInstallsTheCapping) {
    server.route("POST", "/container/key-1", testing::ScriptedResponse::text(containerBody(0)));
    auto adNetwork = AdNetwork::make();
    AdNetwork::setSharedInstance(adNetwork);
    // Sharing an AdNetwork also publishes its capping manager, and that manager has no config
    // until a container arrives.
    EXPECT_EQ(CappingManager::shared(), adNetwork->cappingManager());
    EXPECT_FALSE(adNetwork->cappingManager()->config());

    // The capture must exist before setup runs, or the success line checked below would be missed.
    platform::Console::Capture console;
    auto result = setUp(adNetwork, "key-1");
    ASSERT_TRUE(result.isSuccess()) << result.error().description();

    auto stored = AdNetwork::sharedInstance()->container();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, 3);
    // The body said "from-body", so this shows that the write key replaces whatever id the server
    // sends.
    EXPECT_EQ(stored->configurationID, "key-1");
    ASSERT_TRUE(CappingManager::shared()->config());
    EXPECT_EQ(CappingManager::shared()->config()->day, 4);
    EXPECT_FALSE(CappingManager::shared()->isBlacklisted());
    EXPECT_TRUE(contains(console.lines(), "[OrbelanUniversalSDK] The Orbelan SDK setup done."));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "{}");
}

TEST_F(AdNetworkRuntime, ABlacklistedRuntimeCompletesSetupWithoutFetching) {
    server.route("POST", "/container/k", testing::ScriptedResponse::text(containerBody(1)));
    auto adNetwork = AdNetwork::make();
    // The first setup succeeds although the reply carries blacklist 1: the manager has no config
    // when the request leaves, and the flag arrives only with the answer.
    ASSERT_TRUE(setUp(adNetwork, "k").isSuccess());
    EXPECT_TRUE(adNetwork->cappingManager()->isBlacklisted());
    ASSERT_TRUE(adNetwork->container());  // a blacklisted container is stored like any other

    // Now the stored flag stops the setup before the network. The failure still reaches the
    // completion, and the request count stays at 1.
    auto again = setUp(adNetwork, "k");
    ASSERT_TRUE(again.isFailure());
    EXPECT_EQ(again.error().description(), "Client is in blacklist");
    EXPECT_EQ(server.requestCount(), 1u);

    // Without a completion nothing at all happens.
    adNetwork->setup("k");
    // Running the loop until it is idle gives any queued work its chance, so the unchanged count
    // means that no request was started.
    EXPECT_TRUE(platform::RunLoop::main().runUntilIdle());
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(AdNetworkRuntime, IsBlacklistedOnlyForOne) {
    CappingManager manager;
    EXPECT_FALSE(manager.isBlacklisted());
    // The 1 stands between other values on purpose: the flag has to turn on for it and off again
    // for 10, so each setConfig must fully replace the previous one. Negative numbers and larger
    // ones are not treated as true.
    for (std::int64_t value : {0, 2, -1, 1, 10}) {
        manager.setConfig(Capping{value, 0, 0, 0, 0});
        EXPECT_EQ(manager.isBlacklisted(), value == 1) << value;
    }
}

TEST_F(AdNetworkRuntime, AFailingServerIsPrintedAndChangesNothing) {
    // The handler runs on a server thread, hence the atomic. The post-increment yields 0 for the
    // first request, which gets a good container, and 1 for the second, which gets the 500.
    std::atomic<int> calls{0};
    server.route("POST", "/container/k", [&](const testing::RecordedRequest&) {
        if (calls++ == 0) return testing::ScriptedResponse::text(containerBody(0));
        return testing::ScriptedResponse::text(R"({"error": "boom"})", 500);
    });
    auto adNetwork = AdNetwork::make();
    ASSERT_TRUE(setUp(adNetwork, "k").isSuccess());

    // Capturing starts after the successful setup, so its line does not count towards the two
    // lines expected below.
    platform::Console::Capture console;
    auto failed = setUp(adNetwork, "k");
    ASSERT_TRUE(failed.isFailure());
    ASSERT_NE(failed.error().ifResponseFailed(), nullptr);
    ASSERT_TRUE(adNetwork->container());
    // The container and the capping of the first reply both survive, because a failed reply must
    // not clear what an earlier one installed.
    EXPECT_EQ(adNetwork->container()->configurationID, "k");
    ASSERT_TRUE(adNetwork->cappingManager()->config());
    EXPECT_EQ(adNetwork->cappingManager()->config()->hour, 3);
    auto lines = console.lines();
    // The fixed line, then its cause.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "[OrbelanUniversalSDK] OrbelanAdNetwork couldn't be initialized due to " + failed.error().description());
    EXPECT_TRUE(startsWith(lines[1], "[OrbelanUniversalSDK] The container request failed: ")) << lines[1];
}

TEST_F(AdNetworkRuntime, AnUndecodableContainerIsNotStored) {
    // The id is a string where a number belongs, and core is an empty object. The HTTP exchange
    // itself succeeds, so the failure can come only from decoding.
    server.route("POST", "/container/k",
                 testing::ScriptedResponse::text(R"({"id": "12", "core": {}, "inventories": [], "capping": {}})"));
    auto adNetwork = AdNetwork::make();
    platform::Console::Capture console;
    auto result = setUp(adNetwork, "k");
    ASSERT_TRUE(result.isFailure());
    ASSERT_NE(result.error().ifResponseFailed(), nullptr);
    // A parsing failure is nested inside the response failure, so the outer kind is checked first
    // and then the inner one.
    EXPECT_NE(result.error().ifResponseFailed()->ifDataParsingFailed(), nullptr);
    EXPECT_FALSE(adNetwork->container());
    // Nothing is installed halfway: a reply that cannot be decoded leaves the capping empty as
    // well as the container.
    EXPECT_FALSE(adNetwork->cappingManager()->config());
    ASSERT_EQ(console.lines().size(), 2u);
    EXPECT_TRUE(
        startsWith(console.lines()[0], "[OrbelanUniversalSDK] OrbelanAdNetwork couldn't be initialized due to "));
    EXPECT_TRUE(startsWith(console.lines()[1], "[OrbelanUniversalSDK] The container request failed: "));
}

TEST_F(AdNetworkRuntime, ALateReplyOfAReplacedRuntimeNeverReachesTheNewGate) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    server.route("POST", "/container/old", [&](const testing::RecordedRequest&) {
        // The handler holds the reply back until the test sets release. Waiting with a predicate
        // covers a release that comes before the wait begins, and spurious wake-ups too.
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        return testing::ScriptedResponse::text(containerBody(1));
    });

    auto first = AdNetwork::make();
    std::optional<Result<Container>> firstResult;
    first->setup("old", [&](Result<Container> r) { firstResult = std::move(r); });
    // The old request must have reached the server before the AdNetwork is replaced, otherwise the
    // reply would not be a late one.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));

    auto second = AdNetwork::make();
    AdNetwork::setSharedInstance(second);
    {
        // Setting the flag under the mutex keeps the change from slipping in between the handler's
        // check and its sleep, where the notification would be lost.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(runUntil([&] { return firstResult.has_value(); }));

    EXPECT_TRUE(first->container());
    // The reply carried blacklist 1 and went to the object that asked for it. If it were written
    // through the shared slot, the second AdNetwork would be blocked by an answer it never
    // requested.
    EXPECT_TRUE(first->cappingManager()->isBlacklisted());
    EXPECT_FALSE(second->container());
    EXPECT_FALSE(second->cappingManager()->config());
    EXPECT_FALSE(CappingManager::shared()->isBlacklisted());
}

TEST_F(AdNetworkRuntime, ACompletionMaySetUpAgainWithoutDeadlock) {
    // An id that cannot be a path segment fails while the request is built, inline on the main thread.
    auto adNetwork = AdNetwork::make();
    int completions = 0;
    // A named std::function lets the completion pass itself to the next setup. That call happens
    // inside the completion, so it would deadlock if AdNetwork still held a non-recursive lock it
    // needs.
    std::function<void(Result<Container>)> again = [&](Result<Container> r) {
        EXPECT_TRUE(r.isFailure());
        // Completions 1 and 2 each start another setup and the third stops, which makes three
        // setups in all.
        if (++completions < 3) adNetwork->setup("..", again);
    };
    platform::Console::Capture quiet;
    adNetwork->setup("..", again);
    ASSERT_TRUE(runUntil([&] { return completions == 3; }));
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AdNetworkRuntime, IndexingReplyCompletesWithTheStartOfEveryTimeCode) {
    server.route("GET", "/sdk/v1/content/movie-7/indexing",
                 testing::ScriptedResponse::text(R"({"msg": "ok", "data": {"timecodes": [
                     {"start": 5, "end": 30}, {"end": 12, "keywords": ["k"]}, {"start": 40}]}})"));
    auto adNetwork = AdNetwork::make();
    // Old values are planted here so that the later check can show a successful indexing reply
    // clears them.
    adNetwork->setLongestTimeCodes(std::vector<std::int64_t>{1, 2});

    std::optional<Result<std::string>> fetched;
    Session::sharedInstance()->send(VideoIndexingRequest("movie-7", "key-1"), CallbackQueue::currentMainOrAsync(),
                                    [&](Result<std::string> r) { fetched = std::move(r); });
    ASSERT_TRUE(runUntil([&] { return fetched.has_value(); }));
    ASSERT_TRUE(fetched->isSuccess()) << fetched->error().description();
    EXPECT_EQ(server.requests().at(0).query, "container_uuid=key-1");
    // Session hands back the raw text, so the test decodes it. The indexing data sits one level
    // down, under "data".
    auto document = platform::json::decodeText<VideoData>(fetched->value());
    ASSERT_TRUE(document);

    platform::Console::Capture console;
    std::optional<Result<std::vector<std::int64_t>>> starts;
    adNetwork->handleVideoIndexingResult(
        Result<std::shared_ptr<VideoIndexingData>>::success(std::make_shared<VideoIndexingData>(document->data)),
        [&](Result<std::vector<std::int64_t>> r) { starts = std::move(r); });
    // There is no wait before this check, so handleVideoIndexingResult must call the completion
    // before it returns.
    ASSERT_TRUE(starts && starts->isSuccess());
    // The second time code has no start and counts as 0. It is not skipped, so positions still
    // match the time codes.
    EXPECT_EQ(starts->value(), (std::vector<std::int64_t>{5, 0, 40}));
    EXPECT_FALSE(adNetwork->longestTimeCodes());
    ASSERT_TRUE(adNetwork->videoIndexingData());
    EXPECT_EQ(adNetwork->videoIndexingData()->timecodes->size(), 3u);
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"[OrbelanUniversalSDK] The Orbelan SDK was setup video indexing data"});

    // Data without time codes gives no starts.
    adNetwork->handleVideoIndexingResult(
        Result<std::shared_ptr<VideoIndexingData>>::success(std::make_shared<VideoIndexingData>()),
        [&](Result<std::vector<std::int64_t>> r) { starts = std::move(r); });
    // The variable still held 5, 0, 40 from the first call, so an empty list also proves that the
    // completion ran again.
    EXPECT_TRUE(starts->value().empty());
}

TEST_F(AdNetworkRuntime, AFailedIndexingReplyKeepsEarlierData) {
    auto adNetwork = AdNetwork::make();
    auto data = std::make_shared<VideoIndexingData>();
    // An empty completion is allowed; the data is stored all the same.
    adNetwork->handleVideoIndexingResult(Result<std::shared_ptr<VideoIndexingData>>::success(data), {});
    // These are set after the successful reply because such a reply clears them. In the other
    // order there would be nothing left to keep.
    adNetwork->setLongestTimeCodes(std::vector<std::int64_t>{10, 40});

    platform::Console::Capture console;
    auto error = OrbelanSDKError::generalError(OrbelanSDKError::GeneralErrorReason::coreError("down"));
    std::optional<Result<std::vector<std::int64_t>>> result;
    adNetwork->handleVideoIndexingResult(Result<std::shared_ptr<VideoIndexingData>>::failure(error),
                                         [&](Result<std::vector<std::int64_t>> r) { result = std::move(r); });
    ASSERT_TRUE(result && result->isFailure());
    EXPECT_EQ(result->error().description(), "down");
    // This compares pointers, so the very same document must still be in place, not an equal copy.
    EXPECT_EQ(adNetwork->videoIndexingData(), data);
    EXPECT_EQ(adNetwork->longestTimeCodes(), (std::vector<std::int64_t>{10, 40}));
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"[OrbelanUniversalSDK] Video Indexing data couldn't be failed due to down"});
}

TEST_F(AdNetworkRuntime, TimeCodeMarksAreMadeUnderTheLockAndLeaveEarlierSnapshotsAlone) {
    auto adNetwork = AdNetwork::make();
    // Without a document the change function is not called and the result is false.
    EXPECT_FALSE(adNetwork->updateVideoIndexingData([](VideoIndexingData&) { ADD_FAILURE() << "no document yet"; }));

    auto document = platform::json::decodeText<VideoIndexingData>(
        R"({"content_id": 0, "timecodes": [{"start": 30, "end": 90}, {"start": 60, "end": 130}]})");
    ASSERT_TRUE(document);
    adNetwork->handleVideoIndexingResult(
        Result<std::shared_ptr<VideoIndexingData>>::success(std::make_shared<VideoIndexingData>(*document)), {});
    // This snapshot is held across the update. Readers keep such pointers without a lock, so an
    // update must work on a copy and swap it in.
    const auto before = adNetwork->videoIndexingData();
    platform::Console::Capture console;
    // Position 35 lies within the first range, 30 to 90, so the check returns true and marks that
    // time code. The second range starts at 60 and stays unmarked.
    EXPECT_TRUE(adNetwork->updateVideoIndexingData(
        [](VideoIndexingData& data) { EXPECT_TRUE((*data.timecodes)[0].checkTimeCodeExist(35)); }));
    EXPECT_FALSE((*before->timecodes)[0].hasLoadAdBefore) << "a snapshot handed out never changes";
    const auto after = adNetwork->videoIndexingData();
    EXPECT_EQ((*after->timecodes)[0].hasLoadAdBefore, true);
    EXPECT_FALSE((*after->timecodes)[1].hasLoadAdBefore);

    // Changes from several threads while others read: none is lost, and no reader sees a change half made.
    constexpr int kWriters = 4;
    constexpr int kChanges = 300;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            auto snapshot = adNetwork->videoIndexingData();
            EXPECT_EQ(snapshot->timecodes->size(), 2u);
            // A writer raises the id before it sets the name. At the step from 9 to 10, a
            // half-made change would show an id of two digits beside the name "9", so the lengths
            // would differ. Before the first write the name is absent, and "0" stands in for it
            // beside the id 0.
            EXPECT_EQ(snapshot->contentName.value_or("0").size(), std::to_string(*snapshot->contentId).size());
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&] {
            for (int i = 0; i < kChanges; ++i) {
                // The id is read and raised inside the change function. Reading it from a snapshot
                // outside would let two writers start from the same value and lose an increment.
                adNetwork->updateVideoIndexingData([](VideoIndexingData& data) {
                    data.contentId = *data.contentId + 1;
                    data.contentName = std::to_string(*data.contentId);
                });
            }
        });
    }
    for (auto& writer : writers) writer.join();
    // The reader is stopped only after the writers have finished, so it overlaps with all of their
    // work.
    stop = true;
    reader.join();
    // Starting from 0, 4 writers with 300 changes each must give exactly 1200.
    EXPECT_EQ(adNetwork->videoIndexingData()->contentId, kWriters * kChanges);
    EXPECT_EQ((*adNetwork->videoIndexingData()->timecodes)[0].hasLoadAdBefore, true);
}

TEST_F(AdNetworkRuntime, SharedSlotsAreReplacedWithoutRaces) {
    auto queue = platform::DispatchQueue::make("readers");
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // An instance must be in the slot before the reader starts, because reading an empty slot ends
    // the process.
    AdNetwork::setSharedInstance(AdNetwork::make());
    queue->async([&] {
        while (!stop) {
            AdNetwork::sharedInstance()->container();
            CappingManager::shared()->isBlacklisted();
            AdController::shared();
            ++reads;
        }
    });
    // Replace while the reader is demonstrably running, so the two overlap on every machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reads.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) AdNetwork::setSharedInstance(AdNetwork::make());
    stop = true;
    // The empty block queues behind the reader, so sync returns once the reader has left its loop.
    // The reader uses stop and reads by reference and must be done before they go out of scope.
    queue->sync([] {});
    EXPECT_GT(reads.load(), 0);
}

// The exact texts of using the ad network before start-up; each runs in a fresh process.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        // EXPECT_DEATH takes a regular expression, so punctuation needs a backslash to be matched
        // literally. For example, "start()" becomes "start\(\)".
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// Only the name of the missing service varies; the rest of the message is the same for all three
// classes.
std::string beforeSetup(const std::string& name) {
    return escaped("[OrbelanUniversalSDK] Use " + name +
                   " before setup. Please call `OrbelanUniversalSDK.start()` before you do any other things in "
                   "OrbelanUniversalSDK.");
}

TEST(AdNetworkBeforeStartUpDeathTest, StopsWithTheExactTexts) {
    // In this style the child starts the test binary anew and runs just this test, so the slots
    // are empty whatever other tests have shared.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(AdNetwork::sharedInstance(), beforeSetup("AdNetwork"));
    EXPECT_DEATH(CappingManager::shared(), beforeSetup("CappingManager"));
    EXPECT_DEATH(AdController::shared(), beforeSetup("AdController"));
    // An AdController made directly does not get round the requirement: passBack stops with the
    // same text.
    EXPECT_DEATH(AdController().passBack("http://h/p", {}), beforeSetup("AdController"));
}

}  // namespace
}  // namespace orbelan
