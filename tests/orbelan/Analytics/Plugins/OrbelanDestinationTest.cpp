#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Analytics/AnalyticsTestSupport.h"
#include "orbelan/Analytics/Logging/OrbelanLog.h"
#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Environment.h"
#include "orbelan/Models/Metrics/BatchType.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Storage/BatchController.h"
#include "orbelan/Storage/StorageTestSupport.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FileSystem.h"
#include "platform/json/JsonReader.h"
#include "platform/system/BackgroundTasks.h"
#include "platform/system/Console.h"
#include "platform/testing/ClosedPort.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/time/Clock.h"
#include "platform/ui/AppExtension.h"
#include "platform/ui/Application.h"
#include "support/KilledChild.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using namespace testsupport;
using platform::RunLoop;

constexpr auto kBound = 20s;

// A collector whose answers a test scripts, and that can hold every answer until released.
class Collector {
public:
    Collector() {
        server_.route("POST", "/v1/b", [this](const testing::RecordedRequest&) {
            std::unique_lock guard(lock_);
            ++arrived_;
            changed_.notify_all();
            changed_.wait(guard, [&] { return !holding_; });
            return answer_;
        });
        EXPECT_TRUE(server_.start());
    }
    ~Collector() {
        release();
        server_.stop();
    }

    void answer(testing::ScriptedResponse response) {
        std::lock_guard guard(lock_);
        answer_ = std::move(response);
    }
    void hold() {
        std::lock_guard guard(lock_);
        holding_ = true;
    }
    void release() {
        std::lock_guard guard(lock_);
        holding_ = false;
        changed_.notify_all();
    }
    // Waits until count requests have arrived (answered or held).
    bool waitForArrivals(std::size_t count) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, kBound, [&] { return arrived_ >= count; });
    }
    std::size_t arrivals() {
        std::lock_guard guard(lock_);
        return arrived_;
    }
    testing::TestHTTPServer& server() { return server_; }

private:
    testing::TestHTTPServer server_;
    std::mutex lock_;
    std::condition_variable changed_;
    testing::ScriptedResponse answer_ = testing::ScriptedResponse::text("ok");
    bool holding_ = false;
    std::size_t arrived_ = 0;
};

class OrbelanDestinationTest : public SandboxedTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(setEndpointHostOverride(collector_.server().baseURL()));
        Session::setSharedInstance(Session::make());
    }
    void TearDown() override {
        collector_.release();
        OrbelanLog::setLoggingEnabled(false);
        drainMainQueue();
        setEndpointHostOverride(std::nullopt);
    }

    // An engine with the built-in destination, whose first System state has been delivered.
    std::shared_ptr<OrbelanDestination> start(std::int64_t flushAt = 1000) {
        auto config = configuration(true, false);
        config->values.flushAt = flushAt;
        engine_ = Analytics::make(config);
        drainMainQueue();
        auto destination = engine_->find<OrbelanDestination>();
        EXPECT_NE(destination, nullptr);
        EXPECT_EQ(destination->flushAt(), flushAt);
        return destination;
    }
    std::filesystem::path directory() const { return AnalyticsStorage::of(*engine_)->eventsDirectory(); }
    // Runs the main queue until an upload's result line is printed and its file is kept or deleted: the file is
    // decided on first and the line told after it, on a thread of its own, so neither alone says the other is done.
    bool uploadDecided(const platform::Console::Capture& console, std::size_t filesLeft) {
        return RunLoop::main().runUntil(
            [&] {
                return console.lines().size() == 1 &&
                       AnalyticsStorage::of(*engine_)->readEventFiles(Storage::Constants::events).value().size() ==
                           filesLeft;
            },
            kBound);
    }
    // Runs the main queue until the destination has no upload left.
    bool settle(const std::shared_ptr<OrbelanDestination>& destination) {
        return RunLoop::main().runUntil(
            [&] {
                destination->flush();  // cleans up; uploads again whatever is left
                return destination->pendingUploadCount() == 0;
            },
            kBound);
    }

    // Flushes until every file is sent and deleted. A flush made just before an upload ends is skipped, so
    // one flush after the uploads settle is not enough.
    bool sendAll(const std::shared_ptr<OrbelanDestination>& destination) {
        return RunLoop::main().runUntil(
            [&] {
                destination->flush();
                return fileNames(directory()).empty() && destination->pendingUploadCount() == 0;
            },
            kBound);
    }

    platform::ScopedManualClock clock_;
    Collector collector_;
    std::shared_ptr<Analytics> engine_;
};

TEST_F(OrbelanDestinationTest, UploadsTheFileAsItsBodyAndDeletesItOnSuccess) {
    auto destination = start();
    destination->queueEvent(storedEvent("a"));
    destination->queueEvent(storedEvent("b"));
    const auto files = AnalyticsStorage::of(*engine_)->readEventFiles(Storage::Constants::events).value();
    ASSERT_EQ(files.size(), 1u);
    const auto body = fileText(files[0]);
    destination->flush();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !std::filesystem::exists(files[0]); }, kBound));
    const auto requests = collector_.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/b");
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[0].headers.value("Content-Type"), "text/plain");
    EXPECT_EQ(requests[0].headers.value("Accept"), "application/json");
    EXPECT_FALSE(requests[0].headers.value("Authorization").has_value());
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(destination->eventCount(), 0);
}

TEST_F(OrbelanDestinationTest, TheAnswerDecidesWhetherTheFileIsKept) {
    struct Case {
        int status;
        const char* body;
        bool kept;
    };
    const Case cases[] = {
        {200, "ok", false},         {204, "", false}, {400, "{\"error\":\"Bad request: batch\"}", false},
        {400, "bad request", true},  // the match is exact
        {500, "oops", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        auto destination = start();
        collector_.answer(testing::ScriptedResponse::text(c.body, c.status));
        destination->queueEvent(storedEvent("a"));
        platform::Console::Capture console;
        destination->flush();
        ASSERT_TRUE(uploadDecided(console, c.kept ? 1 : 0));
        EXPECT_EQ(console.lines()[0].starts_with("DMP tracking result: failure("), c.status >= 400);
        const auto left = AnalyticsStorage::of(*engine_)->readEventFiles(Storage::Constants::events).value();
        if (!c.kept) {
            EXPECT_TRUE(settle(destination));
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        // A later flush sends the same file again, once, and a success then deletes it.
        collector_.answer(testing::ScriptedResponse::text("ok"));
        const auto sent = collector_.server().requestCount();
        ASSERT_TRUE(sendAll(destination));
        EXPECT_FALSE(std::filesystem::exists(left[0]));
        const auto requests = collector_.server().requests();
        ASSERT_EQ(requests.size(), sent + 1);
        EXPECT_EQ(requests[sent].body, requests[sent - 1].body);
    }
}

// A collector that answers 200 as soon as it has an upload's head, then resets the connection without reading the
// body, took nothing in: the file stays, and the next flush sends it again. The file is larger than what the kernels
// hold of a connection whose peer reads nothing, so that the body cannot have been taken in before the answer.
TEST_F(OrbelanDestinationTest, ASuccessBeforeTheCollectorTookTheBodyInKeepsTheFile) {
    auto destination = start();
    for (int i = 0; i < 3; ++i) destination->queueEvent(storedEvent(std::to_string(i) + std::string(100 * 1024, 'e')));
    const auto files = AnalyticsStorage::of(*engine_)->readEventFiles(Storage::Constants::events).value();
    ASSERT_EQ(files.size(), 1u);
    const auto body = fileText(files[0]);
    collector_.server().route("POST", "/v1/b", testing::ScriptedResponse::text("ok").beforeTheBody());
    platform::Console::Capture console;
    destination->flush();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !console.lines().empty(); }, kBound));
    ASSERT_TRUE(console.lines()[0].starts_with("DMP tracking result: failure(")) << console.lines()[0];
    ASSERT_TRUE(uploadDecided(console, 1));
    collector_.server().route("POST", "/v1/b", testing::ScriptedResponse::text("ok"));
    ASSERT_TRUE(sendAll(destination));
    const auto requests = collector_.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, body);
}

TEST_F(OrbelanDestinationTest, AFlushDuringAnUploadUploadsNothing) {
    auto destination = start();
    auto log = std::make_shared<CallLog>();
    engine_->add(std::make_shared<RecordingTarget>(log), LoggingType({LoggingType::LogDestination::log}));
    OrbelanLog::setLoggingEnabled(true);
    collector_.hold();
    destination->queueEvent(storedEvent("a"));
    destination->flush();
    ASSERT_TRUE(collector_.waitForArrivals(1));
    destination->queueEvent(storedEvent("b"));
    destination->flush();
    const auto calls = log->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) {
                                return call.starts_with("debug|Skipping processing; Uploads in progress.|flush()|");
                            }),
              1);
    EXPECT_EQ(destination->eventCount(), 0);  // reset all the same
    // The second event stays in the file being filled, which a flush after the first upload finishes.
    EXPECT_EQ(fileNames(directory()), (std::vector<std::string>{"0-orbelan-events.temp", "1-orbelan-events"}));
    collector_.release();
    ASSERT_TRUE(sendAll(destination));
    EXPECT_EQ(collector_.server().requestCount(), 2u);
}

// The network may answer an upload, and its completion run, before the thread that handed the upload over has
// recorded it: the upload is not left pending behind that completion, which a host waiting for no pending upload
// would otherwise wait on until some later flush.
TEST_F(OrbelanDestinationTest, AnUploadAnsweredBeforeItIsRecordedIsNotLeftPending) {
    auto destination = start();
    destination->queueEvent(storedEvent("a"));
    bool answeredFirst = false;
    OrbelanDestination::Faults faults;
    faults.beforeUploadRecorded = [&](const std::atomic<bool>& handled) {
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (!handled.load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
        answeredFirst = handled.load();
    };
    OrbelanDestination::setFaults(std::move(faults));
    destination->flush();
    OrbelanDestination::setFaults({});
    ASSERT_TRUE(answeredFirst);
    EXPECT_EQ(destination->pendingUploadCount(), 0u);
    EXPECT_EQ(fileNames(directory()), std::vector<std::string>{});
    EXPECT_EQ(collector_.arrivals(), 1u);
}

TEST_F(OrbelanDestinationTest, OneFlushStartsAtMostItsBoundOfUploadsAndTheNextTakesTheRest) {
    auto destination = start();
    constexpr std::size_t kBoundOfUploads = OrbelanDestination::maxUploadsPerFlush;
    constexpr std::size_t kFiles = kBoundOfUploads + 4;
    for (std::size_t i = 0; i < kFiles; ++i) {
        destination->queueEvent(storedEvent(std::to_string(i)));
        AnalyticsStorage::of(*engine_)->readEventFiles(Storage::Constants::events);  // finishes a file per event
    }
    ASSERT_EQ(fileNames(directory()).size(), kFiles);
    collector_.hold();
    destination->flush();
    EXPECT_EQ(destination->pendingUploadCount(), kBoundOfUploads);
    collector_.release();
    ASSERT_TRUE(sendAll(destination));
    EXPECT_EQ(collector_.server().requestCount(), kFiles);
}

// The rounds at the end of the process stop after a listing that failed: the files it could not see may be any, and
// shutdown says so rather than go on with what it knew before.
TEST_F(OrbelanDestinationTest, TheRoundsAtTheEndStopAfterAListingThatFails) {
    auto destination = start();
    constexpr std::size_t kFiles = 20;
    for (std::size_t i = 0; i < kFiles; ++i) {
        destination->queueEvent(storedEvent(std::to_string(i)));
        AnalyticsStorage::of(*engine_)->finishEventFile(Storage::Constants::events);  // known, never listed
    }
    platform::FileSystem::Faults unlistable;
    unlistable.listError = EIO;
    platform::FileSystem::setFaults(unlistable);
    const auto left = OrbelanDestination::finishEveryDelivery(destination, std::chrono::steady_clock::now() + kBound);
    OrbelanDestination::endHoldingBack();
    platform::FileSystem::setFaults({});
    const auto round =
        static_cast<std::size_t>(Session::sharedInstance()->configuration().urlSession.connectionsPerHost());
    EXPECT_EQ(collector_.server().requestCount(), round) << "uploads: one round, then no more";
    EXPECT_EQ(left.tally.files, kFiles - round);
    EXPECT_FALSE(left.tally.filesCounted);
    EXPECT_EQ(left.tally.listingError, EIO);
}

// A round's upload that waited in the host line behind the kit's other requests to the collector until past the
// bound gives itself up when a connection frees, before shutdown withdraws what still waits.
TEST_F(OrbelanDestinationTest, ARoundsUploadThatWaitedUntilPastTheBoundGivesItselfUp) {
    auto destination = start();
    const auto width =
        static_cast<std::size_t>(Session::sharedInstance()->configuration().urlSession.connectionsPerHost());
    for (std::size_t i = 0; i < width; ++i) {
        destination->queueEvent(storedEvent(std::to_string(i)));
        AnalyticsStorage::of(*engine_)->finishEventFile(Storage::Constants::events);
    }
    // Bid-metric posts hold every connection to the collector.
    collector_.hold();
    for (std::size_t post = 0; post < width; ++post) {
        BatchController::shared()->addBatches(3000, BatchType::bidRequest, "metrics-key", "request", std::nullopt,
                                              "user");
        drainMainQueue();
    }
    ASSERT_TRUE(collector_.waitForArrivals(width));
    // Once the bound has run out the posts are answered, and the round's uploads get their connections.
    OrbelanDestination::setFaults({.atRoundsEnd = [&] {
        collector_.release();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return destination->pendingUploadCount() == 0; }, kBound));
    }});
    const auto left = OrbelanDestination::finishEveryDelivery(destination, std::chrono::steady_clock::now() + 200ms);
    OrbelanDestination::endHoldingBack();
    OrbelanDestination::setFaults({});
    std::size_t uploads = 0;
    for (const auto& request : collector_.server().requests()) {
        uploads += request.body.find(R"("adnetwork")") == std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(uploads, 0u) << "uploads that started past the bound";
    EXPECT_EQ(left.tally.files, width);
    EXPECT_EQ(left.unanswered, 0u);
}

TEST_F(OrbelanDestinationTest, TheThresholdSchedulesAFlush) {
    auto destination = start(20);
    for (int i = 0; i < 19; ++i) destination->queueEvent(storedEvent(std::to_string(i)));
    EXPECT_EQ(destination->eventCount(), 19);
    EXPECT_EQ(fileNames(directory()), std::vector<std::string>{"0-orbelan-events"});
    EXPECT_EQ(collector_.arrivals(), 0u);
    destination->queueEvent(storedEvent("19"));
    ASSERT_TRUE(collector_.waitForArrivals(1));
    EXPECT_EQ(destination->eventCount(), 0);
    ASSERT_TRUE(settle(destination));
    auto body = platform::readJson(collector_.server().requests()[0].body);
    ASSERT_TRUE(body.hasValue());
    EXPECT_EQ(body->ifObject()->at("batch").ifArray()->size(), 20u);
}

TEST_F(OrbelanDestinationTest, AStalledCollectorNeverBlocksTracking) {
    auto destination = start(5);
    collector_.hold();
    for (int i = 0; i < 200; ++i) destination->queueEvent(storedEvent(std::to_string(i)));
    // Every call returned while the collector still holds the first upload.
    ASSERT_TRUE(collector_.waitForArrivals(1));
    EXPECT_EQ(collector_.arrivals(), 1u);
    EXPECT_EQ(destination->pendingUploadCount(), 1u);
    collector_.release();
    ASSERT_TRUE(sendAll(destination));
}

TEST_F(OrbelanDestinationTest, FlushesOnSeveralThreadsNeverSendAFileTwice) {
    auto destination = start(3);
    constexpr int kThreads = 4;
    constexpr int kEach = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                destination->queueEvent(storedEvent(std::to_string(t) + "-" + std::to_string(i)));
                if (i % 7 == 0) destination->flush();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(sendAll(destination));
    std::multiset<std::string> ids;
    for (const auto& request : collector_.server().requests()) {
        auto body = platform::readJson(request.body);
        ASSERT_TRUE(body.hasValue()) << request.body;
        for (const auto& event : *body->ifObject()->at("batch").ifArray()) {
            ids.emplace(*event.ifObject()->at("messageId").ifString());
        }
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

TEST_F(OrbelanDestinationTest, BackgroundPausesTheTimerAndFlushes) {
    auto destination = start();
    destination->queueEvent(storedEvent("a"));
    platform::Application::shared()->post(platform::ApplicationNotification::didEnterBackground);
    ASSERT_TRUE(collector_.waitForArrivals(1));
    ASSERT_TRUE(settle(destination));
    destination->queueEvent(storedEvent("b"));
    clock_.advance(60s);  // paused: the timer does not flush
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(collector_.arrivals(), 1u);
    platform::Application::shared()->post(platform::ApplicationNotification::willEnterForeground);
    EXPECT_EQ(collector_.arrivals(), 1u);  // returning does not flush
    clock_.advance(31s);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return collector_.arrivals() == 2; }, kBound));
    ASSERT_TRUE(settle(destination));
}

TEST_F(OrbelanDestinationTest, AnExpiredBackgroundTaskCancelsItsUploadAndKeepsTheFile) {
    auto destination = start();
    collector_.hold();
    destination->queueEvent(storedEvent("a"));
    destination->flush();
    ASSERT_TRUE(collector_.waitForArrivals(1));
    const auto running = platform::BackgroundTasks::shared().runningCount();
    ASSERT_GE(running, 1u);
    clock_.advance(platform::BackgroundTasks::grant);
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return platform::BackgroundTasks::shared().runningCount() == running - 1; }, kBound));
    collector_.release();
    ASSERT_TRUE(settle(destination));
    // The cancelled upload kept its file, which a later flush sends.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fileNames(directory()).empty(); }, kBound));
}

TEST_F(OrbelanDestinationTest, AnAppExtensionUploadsWithoutBackgroundTime) {
    const auto before = platform::BackgroundTasks::shared().runningCount();
    platform::setAppExtension(true);
    OrbelanDestination::UploadTaskInfo inExtension("/tmp/0-orbelan-events.temp", nullptr);
    platform::setAppExtension(false);
    EXPECT_FALSE(inExtension.cleanup);
    EXPECT_EQ(platform::BackgroundTasks::shared().runningCount(), before);

    OrbelanDestination::UploadTaskInfo inApp("/tmp/0-orbelan-events.temp", nullptr);
    ASSERT_TRUE(inApp.cleanup);
    EXPECT_EQ(platform::BackgroundTasks::shared().runningCount(), before + 1);
    auto copy = inApp;
    copy.cleanup();
    inApp.cleanup();  // copies share one background task, which ends once
    EXPECT_EQ(platform::BackgroundTasks::shared().runningCount(), before);
}

TEST_F(OrbelanDestinationTest, EventsTheSettingsDoNotEnableAreNeitherStoredNorCounted) {
    auto destination = start();
    auto event = storedEvent("off");
    event.integrations = JSON(JSON::Object{{std::string(Settings::builtInDestinationKey), JSON(false)}});
    engine_->process(event);
    EXPECT_EQ(destination->eventCount(), 0);
    EXPECT_FALSE(std::filesystem::exists(directory() / "0-orbelan-events"));
}

TEST_F(OrbelanDestinationTest, AFailedUploadsLineNamesTheCauseAfterTheDescription) {
    struct Case {
        const char* label;
        std::optional<testing::ScriptedResponse> answer;  // none: nothing listens at the collector's port
        const char* line;
    };
    const Case cases[] = {
        {"refused connection", std::nullopt,
         "DMP tracking result: failure(Not yet implemented: ), cause: responseFailed(reason: "
         "URLSessionError(Could not connect to the server.))"},
        {"server error", testing::ScriptedResponse::text("oops", 500),
         "DMP tracking result: failure(Not yet implemented: Invalid 500), cause: responseFailed(reason: "
         "invalidHTTPStatusAPIError(status: 500))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.answer) collector_.answer(*c.answer);
        ASSERT_TRUE(setEndpointHostOverride(c.answer ? collector_.server().baseURL()
                                                     : "http://127.0.0.1:" + std::to_string(testing::closedPort())));
        auto destination = start();
        destination->queueEvent(storedEvent("a"));
        platform::Console::Capture console;
        destination->flush();
        ASSERT_TRUE(uploadDecided(console, 1)) << "kept";
        EXPECT_EQ(console.lines()[0], c.line);
        // The collector takes the kept file, so that the next case uploads only its own.
        collector_.answer(testing::ScriptedResponse::text("ok"));
        ASSERT_TRUE(setEndpointHostOverride(collector_.server().baseURL()));
        EXPECT_TRUE(sendAll(destination));
    }
}

// Two processes of one write key and data folder, each tracking and uploading: the child below, started by
// the test after it with the folder, the key and the collector in its environment.
constexpr const char* kTwinSandbox = "ORBELAN_TWIN_UPLOADER_SANDBOX";
constexpr const char* kTwinWriteKey = "ORBELAN_TWIN_UPLOADER_WRITE_KEY";
constexpr const char* kTwinCollector = "ORBELAN_TWIN_UPLOADER_COLLECTOR";
constexpr int kTwinEvents = 120;
constexpr std::int64_t kTwinFlushAt = 3;

// Queues kTwinEvents events "<prefix>-<i>" and flushes after every kTwinFlushAt of them, once the uploads of
// the flush before have ended: a steady stream of events with a reachable collector.
void queueTwinEvents(OrbelanDestination& destination, const std::string& prefix) {
    for (int i = 1; i <= kTwinEvents; ++i) {
        destination.queueEvent(storedEvent(prefix + "-" + std::to_string(i)));
        if (i % kTwinFlushAt != 0) continue;
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] {
                destination.flush();
                return destination.pendingUploadCount() == 0;
            },
            kBound));
    }
}

// Run only as the child of the test below.
TEST(TwinUploaderChild, TracksAndUploads) {
    const char* sandbox = std::getenv(kTwinSandbox);
    const char* writeKey = std::getenv(kTwinWriteKey);
    const char* collector = std::getenv(kTwinCollector);
    if (sandbox == nullptr || writeKey == nullptr || collector == nullptr) {
        GTEST_SKIP() << "runs only as the child of a two-process test";
    }
    platform::Sandbox::setRoot(std::string(sandbox));
    ASSERT_TRUE(setEndpointHostOverride(std::string(collector)));
    Session::setSharedInstance(Session::make());
    auto config = std::make_shared<Configuration>(writeKey);
    config->values.trackApplicationLifecycleEvents = false;
    config->values.flushAt = 1000;
    auto engine = Analytics::make(config);
    drainMainQueue();
    auto destination = engine->find<OrbelanDestination>();
    ASSERT_NE(destination, nullptr);
    // Both processes start tracking at once.
    std::printf("ready\n");
    std::fflush(stdout);
    queueTwinEvents(*destination, "child");
    // What is left once its uploads have ended, the other process sends.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            destination->flush();
            return destination->pendingUploadCount() == 0;
        },
        kBound));
    setEndpointHostOverride(std::nullopt);
}

TEST_F(OrbelanDestinationTest, TwoProcessesOfOneKeyUploadingFromOneFolderSendEveryEventOnce) {
    // Answers take a varying while, so that the uploads of the two processes overlap and end out of order.
    auto answered = std::make_shared<std::atomic<int>>(0);
    collector_.server().route("POST", "/v1/b", [answered](const testing::RecordedRequest&) {
        return testing::ScriptedResponse::text("ok").after(++*answered % 3 == 0 ? 10ms : 1ms);
    });
    auto destination = start();
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const pid_t child = spawnChildTest("TwinUploaderChild.TracksAndUploads",
                                       {std::string(kTwinSandbox) + "=" + sandbox_.path().string(),
                                        std::string(kTwinWriteKey) + "=" + AnalyticsStorage::of(*engine_)->writeKey(),
                                        std::string(kTwinCollector) + "=" + collector_.server().baseURL()},
                                       output[1]);
    ::close(output[1]);
    ASSERT_GT(child, 0);
    FILE* childOutput = ::fdopen(output[0], "r");
    char line[256];
    while (std::fgets(line, sizeof line, childOutput) != nullptr && std::string(line) != "ready\n") {}
    queueTwinEvents(*destination, "parent");
    EXPECT_EQ(waitForChild(child), 0);
    std::fclose(childOutput);
    // The child's file left unfinished is finished and sent here, as any file a run left behind.
    ASSERT_TRUE(sendAll(destination));

    std::map<std::string, int> arrivals;
    for (const auto& request : collector_.server().requests()) {
        auto body = platform::readJson(request.body);
        ASSERT_TRUE(body.hasValue()) << request.body;
        for (const auto& event : *body->ifObject()->at("batch").ifArray()) {
            ++arrivals[std::string(*event.ifObject()->at("messageId").ifString())];
        }
    }
    int lost = 0;
    int sentTwice = 0;
    for (const char* prefix : {"parent", "child"}) {
        for (int i = 1; i <= kTwinEvents; ++i) {
            const int count = arrivals[prefix + std::string("-") + std::to_string(i)];
            lost += count == 0 ? 1 : 0;
            sentTwice += count > 1 ? count - 1 : 0;
        }
    }
    EXPECT_EQ(lost, 0) << "of " << 2 * kTwinEvents << " events";
    EXPECT_EQ(sentTwice, 0) << "events that arrived more than once";
}

}  // namespace
}  // namespace orbelan
