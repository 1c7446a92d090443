// The host's shutdown sequence against a loopback collector: every event tracked before shutdown arrives
// exactly once, whether uploads still run when the host shuts down and however often it starts again; and
// shutdown says true only when every stored event went out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orbelan/Analytics/Events/TrackEvent.h"
#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Environment.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Orbelan/ShutdownLoopbackTest.h"
#include "orbelan/Storage/BatchController.h"
#include "orbelan/Storage/Storage.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Sandbox.h"
#include "platform/json/JsonReader.h"
#include "platform/net/URLSession.h"
#include "platform/system/Console.h"
#include "platform/time/Clock.h"
#include "support/KilledChild.h"
#include "support/TemporaryDirectory.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHostSandbox = "ORBELAN_TEST_HOST_SANDBOX";
constexpr const char* kHostCollector = "ORBELAN_TEST_HOST_COLLECTOR";
constexpr const char* kHostWriteKey = "host-key";
constexpr int kHostEvents = 20000;
constexpr const char* kHostDeadlineFile = "shutdown-deadline";
constexpr const char* kEndKey = "ORBELAN_TEST_END_KEY";
constexpr const char* kEndBound = "ORBELAN_TEST_END_BOUND_MS";
constexpr const char* kEndLinger = "ORBELAN_TEST_END_LINGER_MS";
constexpr int kEarlierFiles = 40;  // more than one flush uploads
constexpr int kEndEvents = 5;      // fewer than the flush threshold: the background flush sends them

// Tracks "<prefix><first>" to "<prefix><last>".
void trackNumbered(const std::string& prefix, int first, int last) {
    for (int i = first; i <= last; ++i) Orbelan::track(prefix + std::to_string(i));
}

// The rest of the README's sequence after tracking: drain the main queue, post did-enter-background, drain.
void enterBackground() {
    Orbelan::runMainQueueUntilIdle(2s);
    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    Orbelan::runMainQueueUntilIdle(2s);
}

class ShutdownDeliveryTest : public test::ShutdownLoopbackTest {
protected:
    // The collector takes every batch, answering each after delay.
    void answerUploadsAfter(std::chrono::milliseconds delay) {
        server.route("POST", "/v1/b", [this, delay](const testing::RecordedRequest&) {
            ++uploadsArrived_;
            return testing::ScriptedResponse::text("ok").after(delay);
        });
    }
    // As answerUploadsAfter, and notes when each upload was answered and the events it held.
    void answerUploadsAfterNotingWhen(std::chrono::milliseconds delay) {
        server.route("POST", "/v1/b", [this, delay](const testing::RecordedRequest& request) {
            std::this_thread::sleep_for(delay);
            return answerNotingWhen(request);
        });
    }
    // An answer to the upload request that notes, for the events it held, when it had reached the kit: once the kit's
    // end acknowledged it, not when it was sent, since a loaded machine may hold the collector's thread in between.
    testing::ScriptedResponse answerNotingWhen(const testing::RecordedRequest& request) {
        auto names = std::make_shared<std::map<std::string, int>>();
        (void)addEventNames(request.body, *names);
        return testing::ScriptedResponse::text("ok").whenTakenIn([this, names] {
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> guard(answeredLock_);
            for (const auto& [name, times] : *names) answeredAt_.try_emplace(name, now);
        });
    }
    // Waits until more than count uploads have reached the collector.
    bool waitForUploadsBeyond(int count) const {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (uploadsArrived_ <= count && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        return uploadsArrived_ > count;
    }
    // How often each tracked event's name arrived at the collector.
    std::map<std::string, int> receivedEvents() const { return eventsOf(server.requests()); }
    static void expectEachOnce(const std::map<std::string, int>& names, const std::string& prefix, int count) {
        int missing = 0;
        int twice = 0;
        for (int i = 1; i <= count; ++i) {
            const auto found = names.find(prefix + std::to_string(i));
            const int times = found == names.end() ? 0 : found->second;
            missing += times == 0 ? 1 : 0;
            twice += times > 1 ? 1 : 0;
        }
        EXPECT_EQ(missing, 0) << "of " << count << " events named " << prefix << "N";
        EXPECT_EQ(twice, 0) << "of " << count << " events named " << prefix << "N";
    }
    static std::string writeKey() { return "delivery-key"; }
    // The collector takes every batch and answers after delay, noting when each upload's first bytes arrived, as the
    // kernel stamped them: a starved server thread may read them much later.
    void answerUploadsAfterNotingArrivals(std::chrono::milliseconds delay) {
        server.route("POST", "/v1/b", [this, delay](const testing::RecordedRequest& request) {
            {
                std::lock_guard<std::mutex> guard(answeredLock_);
                arrivals_.push_back(request.firstByteAt);
            }
            std::this_thread::sleep_for(delay);
            return answerNotingWhen(request);
        });
    }
    // The uploads that arrived at the collector after time.
    int uploadsArrivedAfter(std::chrono::steady_clock::time_point time) {
        std::lock_guard<std::mutex> guard(answeredLock_);
        return static_cast<int>(std::count_if(arrivals_.begin(), arrivals_.end(), [&](auto at) { return at > time; }));
    }
    // Of the events names: those that never arrived, and those that arrived more than once though the collector
    // answered their first upload before deadline. One answered after it is the
    // case the kit cannot know of (the host exits while it runs), and is counted apart in late.
    std::pair<int, int> missingAndTwice(const std::map<std::string, int>& received,
                                        const std::vector<std::string>& names,
                                        std::chrono::steady_clock::time_point deadline, int& late) {
        int missing = 0;
        int twice = 0;
        for (const auto& name : names) {
            const auto found = received.find(name);
            const int times = found == received.end() ? 0 : found->second;
            missing += times == 0 ? 1 : 0;
            if (times < 2) continue;
            std::lock_guard<std::mutex> guard(answeredLock_);
            const auto answered = answeredAt_.find(name);
            (answered != answeredAt_.end() && answered->second < deadline ? twice : late) += 1;
        }
        return {missing, twice};
    }

    platform::ScopedManualClock clock_;
    std::atomic<int> uploadsArrived_{0};
    std::mutex answeredLock_;
    // When the kit first took in an answer to an upload holding each event (answerNotingWhen).
    std::map<std::string, std::chrono::steady_clock::time_point> answeredAt_;
    // When each upload arrived (answerUploadsAfterNotingArrivals).
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

TEST_F(ShutdownDeliveryTest, ShutdownSendsWhatIsLeftOnceTheRunningUploadsEnd) {
    constexpr int kEvents = 50;
    struct Case {
        const char* prefix;
        std::chrono::milliseconds answerDelay;
        // Half the events tracked, the rest only once the threshold flush's upload reached the collector: the
        // later flushes, the background's among them, skip while it runs.
        bool uploadUnderWayMidway;
    };
    for (const Case& c : {Case{"quick-", 0ms, false}, Case{"slow-", 150ms, true}}) {
        answerUploadsAfter(c.answerDelay);
        Orbelan::start(Orbelan::Config(writeKey()));
        const int uploadsBefore = uploadsArrived_;
        trackNumbered(c.prefix, 1, kEvents / 2);
        if (c.uploadUnderWayMidway) {
            ASSERT_TRUE(waitForUploadsBeyond(uploadsBefore)) << c.prefix;
        }
        trackNumbered(c.prefix, kEvents / 2 + 1, kEvents);
        enterBackground();
        ASSERT_TRUE(Orbelan::shutdown(20s)) << c.prefix;
        expectEachOnce(receivedEvents(), c.prefix, kEvents);
    }
}

TEST_F(ShutdownDeliveryTest, EveryStartOfOneKeyTakesOverTheFilesOfTheOneBefore) {
    constexpr int kStarts = 3;
    constexpr int kEvents = 60;
    struct Case {
        const char* prefix;
        bool shutDownBeforeEachStart;  // else started again while the uploads of the run before still run
        std::chrono::milliseconds answerDelay;
    };
    for (const Case& c : {Case{"shut-", true, 10ms}, Case{"restarted-", false, 200ms}}) {
        answerUploadsAfter(c.answerDelay);
        for (int run = 1; run <= kStarts; ++run) {
            Orbelan::start(Orbelan::Config(writeKey()));
            const std::string prefix = c.prefix + std::to_string(run) + "-";
            trackNumbered(prefix, 1, kEvents);
            enterBackground();
            if (c.shutDownBeforeEachStart) {
                ASSERT_TRUE(Orbelan::shutdown(20s)) << prefix;
            }
        }
        ASSERT_TRUE(Orbelan::shutdown(20s));
    }
    const auto events = receivedEvents();
    for (const char* prefix : {"shut-", "restarted-"}) {
        for (int run = 1; run <= kStarts; ++run) expectEachOnce(events, prefix + std::to_string(run) + "-", kEvents);
    }
}

TEST_F(ShutdownDeliveryTest, ShutdownIsTrueOnlyOnceEveryEventOfEveryEngineWentOut) {
    constexpr int kEvents = 30;
    struct Case {
        const char* name;
        // How the collector answers an upload; nothing: it takes it.
        std::optional<testing::ScriptedResponse> collector;
        // Key A started and tracked, then key B started and tracked, as the README's sequence allows.
        bool switchKey;
        // Said by the one line shutdown writes when events stay; nothing when all went out.
        const char* cause;
        std::chrono::milliseconds bound = 20s;
    };
    const Case cases[] = {
        {"refused", testing::ScriptedResponse::text("busy", 503), false, "refused"},
        {"unanswered", testing::ScriptedResponse::connectionReset(), false, "no answer"},
        {"switched", std::nullopt, true, nullptr},
        {"switched-refused", testing::ScriptedResponse::text("busy", 503), true, "refused"},
        // Takes every upload and never answers: the bound runs out with an upload under way. Last, for its
        // upload ends only when the collector stops.
        {"silent", testing::ScriptedResponse::text("ok").after(10min), false, "bound ran out", 300ms},
    };
    for (const Case& c : cases) {
        if (c.collector) {
            server.route("POST", "/v1/b", *c.collector);
        } else {
            answerUploadsAfter(0ms);
        }
        const std::string keyA = std::string(c.name) + "-a";
        const std::string keyB = std::string(c.name) + "-b";
        Orbelan::start(Orbelan::Config(keyA));
        trackNumbered(keyA + "-", 1, kEvents);
        Orbelan::runMainQueueUntilIdle(2s);
        if (c.switchKey) {
            Orbelan::start(Orbelan::Config(keyB));
            trackNumbered(keyB + "-", 1, kEvents);
        }
        enterBackground();
        platform::Console::Capture capture;
        const bool delivered = Orbelan::shutdown(c.bound);
        const auto lines = shutdownLines(capture);
        if (!c.cause) {
            EXPECT_TRUE(delivered) << c.name;
            EXPECT_TRUE(lines.empty()) << c.name << ": " << (lines.empty() ? "" : lines.front());
            const auto received = receivedEvents();
            expectEachOnce(received, keyA + "-", kEvents);
            if (c.switchKey) expectEachOnce(received, keyB + "-", kEvents);
            EXPECT_EQ(total(eventsOnDisk()), 0) << c.name;
            continue;
        }
        EXPECT_FALSE(delivered) << c.name;
        EXPECT_EQ(lines.size(), 1u) << c.name;
        if (lines.size() != 1) continue;
        const auto onDisk = eventsOnDisk();
        EXPECT_GE(onDisk.count(keyA + "-1"), 1u) << c.name;
        if (c.switchKey) {
            EXPECT_GE(onDisk.count(keyB + "-1"), 1u) << c.name;
        }
        EXPECT_EQ(eventsStaying(lines.front()), std::optional<int>(total(onDisk))) << lines.front();
        EXPECT_NE(lines.front().find(c.cause), std::string::npos) << lines.front();
    }
}

// A round of uploads starts only when the rest of the bound can wait for the longest round so far, the uploads under
// way when shutdown began counting as one. The collector holds a round's uploads until 600 ms after the later of its
// first upload and the start of shutdown, so the round lasts that long however loaded the machine, and less than
// that is left of the bound of one second once it has been answered: no upload of a second round may start.
TEST_F(ShutdownDeliveryTest, ShutdownStartsNoUploadItsBoundCannotWaitFor) {
    constexpr auto kBound = 1000ms;
    static constexpr auto kRound = 600ms;
    const auto width =
        static_cast<std::size_t>(Session::sharedInstance()->configuration().urlSession.connectionsPerHost());
    struct Case {
        const char* key;
        // The background flush's uploads are on the wire when shutdown begins: they are its first round.
        bool underWay;
    };
    for (const Case& c : {Case{"own-round", false}, Case{"under-way", true}}) {
        {
            std::lock_guard<std::mutex> guard(answeredLock_);
            arrivals_.clear();
            answeredAt_.clear();
        }
        // When shutdown began, written before the gate opens.
        const auto shuttingDown = gate();
        const auto beganAt = std::make_shared<std::chrono::steady_clock::time_point>();
        server.route("POST", "/v1/b", [this, shuttingDown, beganAt](const testing::RecordedRequest& request) {
            std::chrono::steady_clock::time_point firstArrival;
            {
                std::lock_guard<std::mutex> guard(answeredLock_);
                arrivals_.push_back(request.firstByteAt);
                firstArrival = arrivals_.front();
            }
            const auto began = shuttingDown->wait() ? *beganAt : firstArrival;
            std::this_thread::sleep_until(std::max(firstArrival, began) + kRound);
            return answerNotingWhen(request);
        });
        const std::string prefix = std::string(c.key) + "-";
        writeEarlierFiles(c.key, prefix, kEarlierFiles);
        Orbelan::start(Orbelan::Config(c.key));
        Orbelan::runMainQueueUntilIdle(2s);
        if (c.underWay) {
            enterBackground();
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (uploadsArrivedAfter({}) < static_cast<int>(width) && std::chrono::steady_clock::now() < end) {
                std::this_thread::yield();
            }
            ASSERT_EQ(uploadsArrivedAfter({}), static_cast<int>(width)) << c.key;
        }

        platform::Console::Capture capture;
        const auto began = std::chrono::steady_clock::now();
        *beganAt = began;
        shuttingDown->open();
        const auto deadline = began + kBound;
        const bool delivered = Orbelan::shutdown(kBound);
        const auto took = std::chrono::steady_clock::now() - began;
        // What a host that exits now leaves: the uploads that reached the collector, and the files on disk.
        const auto sentBeforeExit = eventsOf(server.requests());
        const auto left = eventsOnDisk();
        EXPECT_FALSE(delivered) << c.key;
        EXPECT_LE(uploadsArrivedAfter({}), static_cast<int>(width)) << c.key << ": uploads of a second round";
        const auto lines = shutdownLines(capture);
        ASSERT_EQ(lines.size(), 1u) << c.key;
        EXPECT_EQ(eventsStaying(lines.front()), std::optional<int>(total(left))) << lines.front();
        // Stopped before the bound, it says why; only a shutdown that lasted the bound may say it ran out.
        if (took < kBound) {
            EXPECT_NE(lines.front().find(": the time left in the bound could not wait for another round of uploads."),
                      std::string::npos)
                << lines.front();
        }
        if (lines.front().find("bound ran out") != std::string::npos) {
            EXPECT_GE(took, kBound) << lines.front();
        }
        int sentAndLeft = 0;
        for (const auto& [name, times] : left) {
            if (sentBeforeExit.count(name) == 0) continue;
            std::lock_guard<std::mutex> guard(answeredLock_);
            const auto answered = answeredAt_.find(name);
            sentAndLeft += answered != answeredAt_.end() && answered->second < deadline ? 1 : 0;
        }
        EXPECT_EQ(sentAndLeft, 0) << c.key << ": events the next start would send a second time, of " << total(left)
                                  << " left";

        // The next start sends the rest, and nothing a second time that the collector answered within the bound.
        Orbelan::start(Orbelan::Config(c.key));
        ASSERT_TRUE(Orbelan::shutdown(20s)) << c.key;
        std::vector<std::string> names;
        for (int i = 1; i <= kEarlierFiles; ++i) names.push_back(prefix + std::to_string(i) + "-1");
        int late = 0;
        const auto [missing, twice] = missingAndTwice(receivedEvents(), names, deadline, late);
        EXPECT_EQ(missing, 0) << c.key;
        EXPECT_EQ(twice, 0) << c.key;
    }
}

TEST_F(ShutdownDeliveryTest, AnOfflineBacklogIsCountedWithoutReadingIt) {
    if (!sandbox_.keepsExtendedAttributes()) {
        GTEST_SKIP() << "the temporary folder's file system keeps no extended attributes: counts are read there";
    }
    // Stored by an earlier run while the collector could not be reached.
    constexpr std::size_t kEvents = 300000;
    {
        auto storage = Storage::make(writeKey());
        TrackEvent event;
        event.event = "offline";
        event.messageId = "offline";
        event.anonymousId = "anon";
        for (std::size_t i = 0; i < kEvents; ++i) storage->write(Storage::Constants::events, event);
        (void)storage->readEventFiles(Storage::Constants::events);
    }
    server.route("POST", "/v1/b", testing::ScriptedResponse::text("busy", 503));
    Orbelan::start(Orbelan::Config(writeKey()));
    Orbelan::runMainQueueUntilIdle(2s);

    // A count that read the batch files would fail.
    platform::FileSystem::Faults unreadable;
    unreadable.failReads = true;
    platform::FileSystem::setFaults(unreadable);
    platform::Console::Capture capture;
    EXPECT_FALSE(Orbelan::shutdown(20s));
    platform::FileSystem::setFaults({});
    // The start tracked nothing of its own: the backlog is what stays.
    const auto lines = shutdownLines(capture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(eventsStaying(lines.front()), std::optional<int>(kEvents)) << lines.front();
}

// Batch files that keep no count of their events (finished by an earlier version, or on a file system without
// extended attributes) are counted by reading them; for a backlog this large that takes far longer than shutdown
// may run past its bound, so the reading stops there and the line says how many it counted at least.
TEST_F(ShutdownDeliveryTest, ABacklogWithoutKeptCountsIsReadNoLongerThanTheBoundAllows) {
    // Finished by an earlier version, which kept no count with its files: counting them means reading them, on a
    // disk slow enough that reading them all would take far longer than the bound and its grace.
    constexpr int kFiles = 100;
    constexpr int kEventsPerFile = 10;
    const auto folder = platform::FileSystem::documentsDirectory() / "orbelan" / writeKey();
    std::filesystem::create_directories(folder);
    std::string batch = R"({ "batch": [)";
    for (int i = 0; i < kEventsPerFile; ++i) {
        batch += (i == 0 ? "" : ",") + std::string(R"({"type":"track","event":"early","messageId":"m)") +
                 std::to_string(i) + R"("})";
    }
    batch += R"(],"sentAt":"2026-01-01T00:00:00.000Z","writeKey":")" + writeKey() + R"("})";
    for (int i = 1; i <= kFiles; ++i) std::ofstream(folder / (std::to_string(i) + "-orbelan-events.temp")) << batch;
    // The collector refuses every connection at once.
    ASSERT_TRUE(setEndpointHostOverride(std::string("http://127.0.0.1:1")));
    Orbelan::start(Orbelan::Config(writeKey()));
    Orbelan::runMainQueueUntilIdle(2s);

    platform::FileSystem::Faults slow;
    slow.readDelay = 20ms;
    const auto [delivered, line] = shutDownUnder(slow, 0ms);
    EXPECT_FALSE(delivered);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("at least"), std::string::npos) << *line;
    EXPECT_LT(eventsStaying(*line).value_or(kFiles * kEventsPerFile), kFiles * kEventsPerFile) << *line;
}

// Run as a child process by the test below: a host that tracks, shuts down with a bound of one second while
// uploads run, and exits the moment shutdown returns.
TEST(ShutdownHostProcess, TracksThenExitsAtTheBound) {
    const char* sandbox = std::getenv(kHostSandbox);
    if (sandbox == nullptr) GTEST_SKIP() << "runs only as the child of AHostThatExitsAtTheBoundLeavesNothingSentTwice";
    platform::Sandbox::setRoot(sandbox);
    ASSERT_TRUE(setEndpointHostOverride(std::string(std::getenv(kHostCollector))));
    Orbelan::start(Orbelan::Config(kHostWriteKey));
    trackNumbered("host-", 1, kHostEvents);
    enterBackground();
    // The bound's end, on the clock every process shares, for the test to tell answers within it from later ones.
    const auto deadline = std::chrono::steady_clock::now() + 1000ms;
    std::ofstream(std::filesystem::path(sandbox) / kHostDeadlineFile) << deadline.time_since_epoch().count();
    const bool delivered = Orbelan::shutdown(1000ms);
    std::printf("%d\n", delivered ? 1 : 0);
    std::fflush(stdout);
    std::_Exit(0);
}

TEST_F(ShutdownDeliveryTest, AHostThatExitsAtTheBoundLeavesNothingSentTwice) {
    answerUploadsAfterNotingWhen(300ms);
    const pid_t host = testsupport::spawnChildTest("ShutdownHostProcess.TracksThenExitsAtTheBound",
                                                   {std::string(kHostSandbox) + "=" + sandbox_.path().string(),
                                                    std::string(kHostCollector) + "=" + server.baseURL()});
    ASSERT_EQ(testsupport::waitForChild(host), 0);
    std::chrono::steady_clock::rep ticks = 0;
    ASSERT_TRUE(std::ifstream(sandbox_.path() / kHostDeadlineFile) >> ticks);
    const std::chrono::steady_clock::time_point deadline{std::chrono::steady_clock::duration(ticks)};
    // The next start sends what the host left, and nothing that the collector took and answered within the bound.
    // An upload answered after it (a round that ran longer than every round before it, as a loaded machine can
    // make one) is the case the kit cannot know of: its events may come twice.
    Orbelan::start(Orbelan::Config(kHostWriteKey));
    ASSERT_TRUE(Orbelan::shutdown(20s));
    std::vector<std::string> names;
    for (int i = 1; i <= kHostEvents; ++i) names.push_back("host-" + std::to_string(i));
    int twiceAnsweredLate = 0;
    const auto [missing, twiceAnsweredInTime] = missingAndTwice(receivedEvents(), names, deadline, twiceAnsweredLate);
    EXPECT_EQ(missing, 0) << "of " << kHostEvents << " events";
    EXPECT_EQ(twiceAnsweredInTime, 0) << "of " << kHostEvents << " events (" << twiceAnsweredLate
                                      << " more came twice after an answer past the bound)";
}

// Run as a child process by the test below: the README's end sequence over more finished batch files than one flush
// uploads, then the host exits (at once, or after going on for a while).
TEST(ShutdownHostProcess, RunsTheEndSequence) {
    const char* sandbox = std::getenv(kHostSandbox);
    if (sandbox == nullptr) GTEST_SKIP() << "runs only as the child of TheEndSequenceSendsNothingAfterItsBound";
    platform::Sandbox::setRoot(sandbox);
    ASSERT_TRUE(setEndpointHostOverride(std::string(std::getenv(kHostCollector))));
    const std::string key = std::getenv(kEndKey);
    const auto bound = std::chrono::milliseconds(std::atoi(std::getenv(kEndBound)));
    Orbelan::start(Orbelan::Config(key));
    Orbelan::runMainQueueUntilIdle(2s);
    trackNumbered(key + "-", 1, kEndEvents);
    enterBackground();
    // Read right before shutdown reads it, and written only after: writing the file first would let the bound's end
    // the test checks against fall before the kit's.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    (void)Orbelan::shutdown(bound);
    std::ofstream(std::filesystem::path(sandbox) / (key + "-deadline")) << deadline.time_since_epoch().count();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(std::getenv(kEndLinger))));
    std::_Exit(0);
}

TEST_F(ShutdownDeliveryTest, TheEndSequenceSendsNothingAfterItsBound) {
    struct Case {
        const char* key;
        std::chrono::milliseconds bound;
        // How long the host goes on once shutdown has returned, before it exits.
        std::chrono::milliseconds linger;
    };
    // The collector answers each upload after 300 ms. The background flush starts more uploads than the network
    // carries to one host at once: those it does not carry must not go on the wire past the bound.
    const Case cases[] = {{"exits-at-once", 1000ms, 0ms}, {"goes-on-a-while", 500ms, 1000ms}};
    answerUploadsAfterNotingArrivals(300ms);
    for (const Case& c : cases) {
        writeEarlierFiles(c.key, std::string(c.key) + "-early-", kEarlierFiles);
        const pid_t host = testsupport::spawnChildTest(
            "ShutdownHostProcess.RunsTheEndSequence",
            {std::string(kHostSandbox) + "=" + sandbox_.path().string(),
             std::string(kHostCollector) + "=" + server.baseURL(), std::string(kEndKey) + "=" + c.key,
             std::string(kEndBound) + "=" + std::to_string(c.bound.count()),
             std::string(kEndLinger) + "=" + std::to_string(c.linger.count())});
        ASSERT_EQ(testsupport::waitForChild(host), 0) << c.key;
        std::chrono::steady_clock::rep ticks = 0;
        ASSERT_TRUE(std::ifstream(sandbox_.path() / (std::string(c.key) + "-deadline")) >> ticks) << c.key;
        const std::chrono::steady_clock::time_point deadline{std::chrono::steady_clock::duration(ticks)};
        EXPECT_EQ(uploadsArrivedAfter(deadline), 0) << c.key << ": uploads that reached the collector after the bound";

        // The next start sends the rest, and nothing the collector took and answered within the bound.
        Orbelan::start(Orbelan::Config(c.key));
        ASSERT_TRUE(Orbelan::shutdown(20s)) << c.key;
        std::vector<std::string> names;
        for (int i = 1; i <= kEarlierFiles; ++i)
            names.push_back(std::string(c.key) + "-early-" + std::to_string(i) + "-1");
        for (int i = 1; i <= kEndEvents; ++i) names.push_back(std::string(c.key) + "-" + std::to_string(i));
        int late = 0;
        const auto [missing, twice] = missingAndTwice(receivedEvents(), names, deadline, late);
        EXPECT_EQ(missing, 0) << c.key;
        EXPECT_EQ(twice, 0) << c.key << " (" << late << " more came twice after an answer past the bound)";
    }
}

// An answer that comes just past the bound is not read: its upload is cancelled, so the line, told from what the
// storage knew by then, matches the disk, and nothing changes the disk once shutdown has returned.
TEST_F(ShutdownDeliveryTest, AnAnswerJustPastTheBoundChangesNeitherTheLineNorTheDisk) {
    constexpr int kFiles = 40;
    constexpr int kEventsPerFile = 10;
    writeEarlierFiles(writeKey(), "last-", kFiles, kEventsPerFile);
    // The first round's answers come just past the bound; the files' counts are looked up slowly beside the round.
    answerUploadsAfter(380ms);
    Orbelan::start(Orbelan::Config(writeKey()));
    Orbelan::runMainQueueUntilIdle(2s);
    platform::FileSystem::Faults slow;
    slow.attributeDelay = 4ms;
    const auto [delivered, line] = shutDownUnder(slow, 300ms);
    EXPECT_FALSE(delivered);
    const auto onDisk = eventsOnDisk();
    ASSERT_TRUE(line);
    // Exact, or (when a loaded machine made the count outlast the bound) a true "at least": never more than stays.
    const auto said = eventsStaying(*line);
    ASSERT_TRUE(said) << *line;
    if (line->find("at least") == std::string::npos) {
        EXPECT_EQ(*said, total(onDisk)) << *line;
    } else {
        EXPECT_LE(*said, total(onDisk)) << *line;
    }
    // Nothing changes the disk once shutdown has returned, not even the answers to the round's uploads. On a slow
    // machine the round may not have gone on the wire by the bound, and then it never does: no byte leaves past it.
    (void)waitForUploadsBeyond(0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(total(eventsOnDisk()), total(onDisk));
}

// At the bound an answer that has already arrived is read before the uploads still under way are cancelled: its file
// is deleted, not left for the next start to send again. The network threads are held, so that nothing but shutdown
// reads that answer, as when a loaded machine has not run them since it arrived.
TEST_F(ShutdownDeliveryTest, AnAnswerThatArrivedByTheBoundIsReadBeforeTheRestAreCancelled) {
    const std::string answered = "arrived-1-1";
    const std::string unanswered = "arrived-2-1";
    // The collector answers the upload of one earlier file when the test lets it, holds the other's past the bound,
    // and answers the rest (the kit's own events) at once.
    const auto answeredArrived = gate();
    const auto unansweredArrived = gate();
    const auto let = gate();
    const auto takenIn = gate();  // the answer sits in the kit's socket
    server.route("POST", "/v1/b", [=](const testing::RecordedRequest& request) {
        std::map<std::string, int> names;
        (void)addEventNames(request.body, names);
        if (names.count(answered) != 0) {
            answeredArrived->open();
            (void)let->wait();
            return testing::ScriptedResponse::text("ok").whenTakenIn([takenIn] { takenIn->open(); });
        }
        if (names.count(unanswered) != 0 && !unansweredArrived->isOpen()) {
            unansweredArrived->open();
            return testing::ScriptedResponse::text("ok").after(10min);
        }
        return testing::ScriptedResponse::text("ok");
    });
    writeEarlierFiles(writeKey(), "arrived-", 2);
    Orbelan::start(Orbelan::Config(writeKey()));
    Orbelan::runMainQueueUntilIdle(2s);
    enterBackground();
    ASSERT_TRUE(answeredArrived->wait() && unansweredArrived->wait());

    testsupport::ScopedFaults<platform::URLSession> hold({.holdNetworkThreads = true});
    let->open();
    ASSERT_TRUE(takenIn->wait());
    platform::Console::Capture capture;
    EXPECT_FALSE(Orbelan::shutdown(300ms));
    hold.lift();
    const auto lines = shutdownLines(capture);
    const auto onDisk = eventsOnDisk();
    EXPECT_EQ(onDisk.count(answered), 0u) << "answered by the bound, yet left for the next start";
    EXPECT_EQ(onDisk.count(unanswered), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(eventsStaying(lines.front()), std::optional<int>(total(onDisk))) << lines.front();

    // The next start sends again what the unanswered upload carried, and nothing that was answered.
    Orbelan::start(Orbelan::Config(writeKey()));
    ASSERT_TRUE(Orbelan::shutdown(20s));
    const auto received = receivedEvents();
    EXPECT_EQ(received.count(answered) != 0 ? received.at(answered) : 0, 1);
    EXPECT_EQ(received.count(unanswered) != 0 ? received.at(unanswered) : 0, 2);
}

// Past its bound, shutdown lists and counts what stays only until a quarter of a second later, however slow the disk.
TEST_F(ShutdownDeliveryTest, ShutdownReturnsAtItsGraceHoweverSlowTheDisk) {
    constexpr int kFiles = 100;
    struct Case {
        const char* name;
        platform::FileSystem::Faults faults;
        std::chrono::milliseconds bound;
        // Why the line says "at least".
        const char* cause;
    };
    platform::FileSystem::Faults slowListing;
    slowListing.listDelay = 50ms;
    platform::FileSystem::Faults slowLookups;
    slowLookups.attributeDelay = 50ms;
    // The collector refuses every connection at once.
    ASSERT_TRUE(setEndpointHostOverride(std::string("http://127.0.0.1:1")));
    // With time left in the bound a round lists the files it sends, and that listing is as slow; a quick listing leaves
    // the files' counts to look up, as slowly.
    constexpr auto kListedPart = "the bound came before the data folder was listed whole";
    constexpr auto kCountedPart = " batch files not counted: the bound came first";
    for (const Case& c :
         {Case{"listing", slowListing, 0ms, kListedPart}, Case{"lookups", slowLookups, 0ms, kListedPart},
          Case{"round", slowListing, 300ms, kListedPart}, Case{"counting", slowLookups, 300ms, kCountedPart}}) {
        const std::string key = std::string("slow-") + c.name;
        writeEarlierFiles(key, key + "-", kFiles);
        Orbelan::start(Orbelan::Config(key));
        Orbelan::runMainQueueUntilIdle(2s);
        const auto started = std::chrono::steady_clock::now();
        const auto [delivered, line] = shutDownUnder(c.faults, c.bound);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_FALSE(delivered) << c.name;
        // The grace, one slow look past it, and room for a loaded machine; all of it would take five seconds.
        EXPECT_LT(took, c.bound + 1500ms) << c.name;
        ASSERT_TRUE(line) << c.name;
        EXPECT_NE(line->find("at least"), std::string::npos) << *line;
        EXPECT_NE(line->find(c.cause), std::string::npos) << *line;
    }
}

TEST_F(ShutdownDeliveryTest, ABidMetricPostWaitingForAConnectionAtTheBoundStaysOffTheWire) {
    // The collector never answers the uploads, which hold every connection to it; the bid metrics' post, made
    // before shutdown, waits for one inside the network.
    writeEarlierFiles(writeKey(), "held-", kEarlierFiles);
    std::atomic<int> uploadsOnTheWire{0};
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> metricPosts;
    server.route("POST", "/v1/b", [&](const testing::RecordedRequest& request) {
        if (request.body.find(R"("adnetwork")") == std::string::npos) {
            ++uploadsOnTheWire;
            return testing::ScriptedResponse::text("ok").after(10min);
        }
        std::lock_guard<std::mutex> guard(lock);
        metricPosts.push_back(request.firstByteAt);
        return testing::ScriptedResponse::text("ok");
    });
    Orbelan::start(Orbelan::Config(writeKey()));
    enterBackground();
    const auto wireFull = std::chrono::steady_clock::now() + 10s;
    const auto connections = Session::sharedInstance()->configuration().urlSession.connectionsPerHost();
    while (uploadsOnTheWire < connections && std::chrono::steady_clock::now() < wireFull) std::this_thread::yield();
    ASSERT_EQ(uploadsOnTheWire, connections);
    // Enough metrics that they are posted at once, not after the quiet time.
    BatchController::shared()->addBatches(3000, BatchType::bidRequest, "metrics-key", "request", std::nullopt, "user");
    Orbelan::runMainQueueUntilIdle(2s);

    const auto deadline = std::chrono::steady_clock::now() + 300ms;
    EXPECT_FALSE(Orbelan::shutdown(300ms));
    // A host that goes on a while after shutdown: nothing of the kit reaches the collector past the bound.
    std::this_thread::sleep_for(500ms);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(std::count_if(metricPosts.begin(), metricPosts.end(), [&](auto at) { return at > deadline; }), 0);
}

// Uploads and bid-metric posts go to one collector host, whose connections the network limits. An upload that
// waited for a connection inside the network would go on the wire whenever one frees, as when shutdown cancels the
// bid-metric posts at the bound; the kit keeps it until the network can carry it.
TEST_F(ShutdownDeliveryTest, UploadsBehindBidMetricPostsGoOutAsConnectionsFreeAndNeverPastTheBound) {
    // The collector holds each request until the test lets its kind go.
    // The collector counts what arrives, and holds each request until the test lets its kind go (or TearDown does).
    struct Collector {
        std::mutex lock;
        std::condition_variable changed;
        std::size_t metricRecords = 0;
        std::vector<std::chrono::steady_clock::time_point> uploads;
    };
    const auto collector = std::make_shared<Collector>();
    const auto uploadsArrive = [collector](std::size_t count) {
        std::unique_lock<std::mutex> guard(collector->lock);
        return collector->changed.wait_for(guard, 10s, [&] { return collector->uploads.size() >= count; });
    };
    const auto width =
        static_cast<std::size_t>(Session::sharedInstance()->configuration().urlSession.connectionsPerHost());

    struct Case {
        const char* key;
        bool shutDown;  // else the held requests are let go: the metrics', then the uploads'
    };
    for (const Case& c : {Case{"behind-shutdown", true}, Case{"behind-no-shutdown", false}}) {
        {
            std::lock_guard<std::mutex> guard(collector->lock);
            collector->metricRecords = 0;
            collector->uploads.clear();
        }
        const auto metricsGo = gate();
        const auto uploadsGo = gate();
        server.route("POST", "/v1/b", [collector, metricsGo, uploadsGo](const testing::RecordedRequest& request) {
            const bool metric = request.body.find(R"("adnetwork")") != std::string::npos;
            const auto body = platform::readJson(request.body);
            const platform::JsonValue* batch = body ? body->find("batch") : nullptr;
            {
                std::lock_guard<std::mutex> guard(collector->lock);
                if (metric) {
                    collector->metricRecords += batch && batch->ifArray() ? batch->ifArray()->size() : 0;
                } else {
                    collector->uploads.push_back(request.firstByteAt);
                }
            }
            collector->changed.notify_all();
            (void)(metric ? metricsGo : uploadsGo)->wait(60s);
            return testing::ScriptedResponse::text("ok");
        });
        writeEarlierFiles(c.key, std::string(c.key) + "-", kEarlierFiles);
        Orbelan::start(Orbelan::Config(c.key));
        Orbelan::runMainQueueUntilIdle(2s);
        // Enough metrics that they are posted at once, not after the quiet time; they hold connections.
        const auto metrics = BatchController::shared();
        metrics->addBatches(3000, BatchType::bidRequest, "metrics-key", "request", std::nullopt, "user");
        Orbelan::runMainQueueUntilIdle(2s);
        const std::size_t posted = 3000 - std::min<std::size_t>(metrics->pendingCount(), 3000);
        {
            std::unique_lock<std::mutex> guard(collector->lock);
            ASSERT_TRUE(collector->changed.wait_for(guard, 10s, [&] { return collector->metricRecords >= posted; }))
                << c.key;
        }
        std::size_t posts = 0;
        for (const auto& request : server.requests()) {
            posts += request.path == "/v1/b" && request.body.find(R"("adnetwork")") != std::string::npos ? 1 : 0;
        }
        ASSERT_GE(posts, 1u) << c.key;
        ASSERT_LT(posts, width) << c.key;
        // The background flush queues more uploads than the connections the posts leave.
        enterBackground();
        ASSERT_TRUE(uploadsArrive(width - posts)) << c.key;

        if (c.shutDown) {
            const auto deadline = std::chrono::steady_clock::now() + 300ms;
            EXPECT_FALSE(Orbelan::shutdown(300ms)) << c.key;
            // A host that goes on a while after shutdown: no upload reaches the collector past the bound.
            std::this_thread::sleep_for(500ms);
            std::lock_guard<std::mutex> guard(collector->lock);
            EXPECT_EQ(std::count_if(collector->uploads.begin(), collector->uploads.end(),
                                    [&](auto at) { return at > deadline; }),
                      0)
                << c.key << ": uploads that reached the collector after the bound";
        } else {
            // Each connection a post frees carries an upload that waited in the kit, and so on until the flush's
            // uploads have all gone.
            metricsGo->open();
            EXPECT_TRUE(uploadsArrive(width)) << c.key;
            uploadsGo->open();
            EXPECT_TRUE(uploadsArrive(OrbelanDestination::maxUploadsPerFlush)) << c.key;
        }
        metricsGo->open();
        uploadsGo->open();
    }
}

TEST_F(ShutdownDeliveryTest, AnEarlierKeysBacklogGoesOutThoughItsStartTrackedNothing) {
    // Key A's files from an earlier run; A is started and, before it tracks anything, replaced by key B.
    constexpr int kFiles = 40;
    answerUploadsAfter(0ms);
    writeEarlierFiles("backlog-a", "backlog-a-", kFiles);
    Orbelan::start(Orbelan::Config("backlog-a"));
    Orbelan::runMainQueueUntilIdle(2s);
    Orbelan::start(Orbelan::Config("backlog-b"));
    const bool delivered = Orbelan::shutdown(20s);
    const auto received = receivedEvents();
    int missing = 0;
    for (int i = 1; i <= kFiles; ++i) missing += received.count("backlog-a-" + std::to_string(i) + "-1") ? 0 : 1;
    // A's backlog is the process's to send like the events A stored: true only once it went out.
    EXPECT_EQ(missing, 0) << "of " << kFiles << " events of the replaced key; shutdown said " << delivered;
    EXPECT_EQ(total(eventsOnDisk()), 0);
    EXPECT_TRUE(delivered);
}

}  // namespace
}  // namespace orbelan
