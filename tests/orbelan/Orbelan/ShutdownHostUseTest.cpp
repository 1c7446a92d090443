// The host's use of the kit from another thread while shutdown runs: the events it stores are stored and stay, counted
// in the line up to its writing; it starts no upload, request or thread of the kit, and its first use once shutdown has
// returned starts the kit again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Core/ErrorCase.h"
#include "orbelan/Core/PlatformValue.h"
#include "orbelan/Diagnostics.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Orbelan/ShutdownLoopbackTest.h"
#include "orbelan/Storage/Storage.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/thread/EndWhenIdle.h"
#include "support/Gate.h"
#include "support/KitThreads.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

class ShutdownHostUseTest : public test::ShutdownLoopbackTest {
protected:
    // Tracks count events named "<prefix><i>" on a thread of the host's own, and waits for it.
    static void trackOnAHostThread(const std::string& prefix, int count) {
        std::thread host([&] {
            for (int i = 0; i < count; ++i) Orbelan::track(prefix + std::to_string(i));
        });
        host.join();
    }
    // How many of the events named in names start with prefix.
    static int countOf(const std::map<std::string, int>& names, std::string_view prefix) {
        int count = 0;
        for (const auto& [name, times] : names) count += name.starts_with(prefix) ? times : 0;
        return count;
    }
    // The events that reached the collector, by name.
    std::map<std::string, int> collected() const { return eventsOf(server.requests()); }
};

// A host thread tracks as shutdown begins (before it gives up the uploads waiting for a connection and lists the
// folder), while its rounds run, while its threads stop, and once its line is written (a file finished among them).
// Every one of those events stays on disk, none goes out; the line counts those stored before it, as stored while
// shutdown ran; no thread of the kit starts for them, though a deadline waits on the clock and a flush came due. The
// host's first use after the return starts the kit again.
TEST_F(ShutdownHostUseTest, EventsAHostThreadStoresWhileShutdownRunsStayAndTheLineCountsThemUpToItsWriting) {
    constexpr int kDuringStart = 5;
    constexpr int kDuringRounds = 5;
    constexpr int kDuringStop = 5;
    constexpr int kAfterLine = 25;  // more than make a flush
    const std::string key = "host-use-key";
    // One more file than a round uploads, so that a second round claims files after the host has stored its first.
    const auto width = Session::sharedInstance()->configuration().urlSession.connectionsPerHost();
    writeEarlierFiles(key, "earlier-", width + 1);
    const auto roundsRun = gate();
    const auto trackedDuringRounds = gate();
    server.route("POST", "/v1/b", [=](const testing::RecordedRequest&) {
        roundsRun->open();
        (void)trackedDuringRounds->wait();
        return testing::ScriptedResponse::text("ok");
    });
    Orbelan::start(Orbelan::Config(key));
    Orbelan::runMainQueueUntilIdle(2s);
    // A deadline waits on the clock: a use that took back the threads' stop would start the timer thread for it.
    platform::DispatchQueue::make("far-off")->asyncAfter(1h, [] {});
    // A job of the host holds the worker pool, and with it the threads' stop, until the host has tracked during it.
    const auto stopHeld = gate();
    platform::DispatchQueue::make("held-job")->async([stopHeld] { (void)stopHeld->wait(); });
    std::thread host([&] {
        if (!roundsRun->wait()) return;
        for (int i = 0; i < kDuringRounds; ++i) Orbelan::track("during-rounds-" + std::to_string(i));
        trackedDuringRounds->open();
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!platform::EndWhenIdle::active() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        for (int i = 0; i < kDuringStop; ++i) Orbelan::track("during-stop-" + std::to_string(i));
        stopHeld->open();
    });
    OrbelanDestination::setFaults(
        {.beforeWaitingUploadsWithdrawn = [] { trackOnAHostThread("during-start-", kDuringStart); }});
    // Once the line is written, more events, one of them filling a batch file whole; then what the kit runs.
    std::mutex seenLock;
    std::vector<std::string> lines;
    std::optional<std::size_t> workersAfterTheLine;
    Diagnostics::setHandler([&](Diagnostics::Level, std::string_view line) {
        if (line.find("Shutdown: ") == std::string_view::npos) return;
        std::thread late([] {
            Orbelan::track("after-line-big",
                           PlatformDictionary{{"pad", PlatformValue(std::string(Storage::maxFileSize, 'x'))}});
            for (int i = 1; i < kAfterLine; ++i) Orbelan::track("after-line-" + std::to_string(i));
        });
        late.join();
        std::lock_guard<std::mutex> guard(seenLock);
        lines.emplace_back(line);
        workersAfterTheLine = platform::WorkerPool::shared().threadCount();
    });

    const bool delivered = Orbelan::shutdown(10s);
    host.join();
    const auto threadsLeft = testsupport::kitThreadsLeft();
    const auto onDisk = eventsOnDisk();
    const auto sent = collected();
    Diagnostics::setHandler(nullptr);

    EXPECT_FALSE(delivered);
    ASSERT_EQ(lines.size(), 1u);
    const auto& line = lines.front();
    constexpr int kBeforeTheLine = kDuringStart + kDuringRounds + kDuringStop;
    EXPECT_EQ(eventsStaying(line), std::optional<int>(kBeforeTheLine)) << line;
    EXPECT_NE(line.find(std::to_string(kBeforeTheLine) + " of them stored while shutdown ran"), std::string::npos)
        << line;
    EXPECT_EQ(line.find("still running"), std::string::npos) << line;
    EXPECT_EQ(countOf(onDisk, "during-start-"), kDuringStart);
    EXPECT_EQ(countOf(onDisk, "during-rounds-"), kDuringRounds);
    EXPECT_EQ(countOf(onDisk, "during-stop-"), kDuringStop);
    EXPECT_EQ(countOf(onDisk, "after-line-"), kAfterLine);
    EXPECT_EQ(total(onDisk), kBeforeTheLine + kAfterLine) << "events left besides the host's";
    EXPECT_EQ(countOf(sent, "earlier-"), width + 1);
    EXPECT_EQ(countOf(sent, "during-") + countOf(sent, "after-line-"), 0) << "an event stored during shutdown went out";
    EXPECT_EQ(workersAfterTheLine, std::optional<std::size_t>(0)) << "a worker started for the host's events";
    EXPECT_EQ(threadsLeft, "") << "kit threads running after shutdown returned";

    // The host's next use starts the kit again: the count towards a flush starts from it, and entering the background
    // sends what stayed.
    Orbelan::track("next");
    const auto destination = Analytics::sharedInstanceIfStarted()->find<OrbelanDestination>();
    ASSERT_NE(destination, nullptr);
    EXPECT_EQ(destination->eventCount(), 1);
    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    EXPECT_TRUE(runUntil([&] {
        const auto names = collected();
        return countOf(names, "during-") + countOf(names, "after-line-") + countOf(names, "next") ==
               kBeforeTheLine + kAfterLine + 1;
    })) << "what stayed was not sent after the shutdown";
}

// A request made while shutdown runs (here a video-indexing fetch, from a host thread as its rounds end) ends at once,
// cancelled: nothing of it reaches the network, and no thread starts for it.
TEST_F(ShutdownHostUseTest, ARequestMadeWhileShutdownRunsEndsCancelledAndSendsNothing) {
    std::atomic<int> asked{0};
    server.route("GET", "/sdk/v1/content/meanwhile/indexing", [&](const testing::RecordedRequest&) {
        ++asked;
        return testing::ScriptedResponse::text("{}");
    });
    Orbelan::start(Orbelan::Config("request-meanwhile-key"));
    Orbelan::runMainQueueUntilIdle(2s);
    std::optional<Result<std::vector<std::int64_t>>> result;
    bool sentMeanwhile = false;
    auto once = std::make_shared<std::once_flag>();
    OrbelanDestination::setFaults({.atRoundsEnd = [&, once] {
        std::call_once(*once, [&] {
            std::thread host([&] {
                Orbelan::getVideoIndexingDataByContentId("meanwhile", Orbelan::Config("request-meanwhile-key"),
                                                         [&](auto fetched) { result = std::move(fetched); });
            });
            host.join();
            // Given the time a request takes to the loopback, it would be there.
            const auto end = std::chrono::steady_clock::now() + 1s;
            while (asked == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
            sentMeanwhile = asked != 0;
        });
    }});

    (void)Orbelan::shutdown(5s);
    EXPECT_FALSE(sentMeanwhile) << "the request went out while shutdown ran";
    ASSERT_TRUE(runUntil([&] { return result.has_value(); })) << "the request never completed";
    ASSERT_FALSE(result->isSuccess());
    EXPECT_NE(caseDescription(result->error()).find("cancelled"), std::string::npos)
        << caseDescription(result->error());
    EXPECT_EQ(asked, 0);
}

// A shutdown called while another runs waits for it: it does not run beside it, and runs once the other has returned.
TEST_F(ShutdownHostUseTest, AShutdownCalledWhileAnotherRunsWaitsForIt) {
    server.route("POST", "/v1/b", testing::ScriptedResponse::text("ok"));
    Orbelan::start(Orbelan::Config("two-calls-key"));
    Orbelan::runMainQueueUntilIdle(2s);
    Orbelan::track("before");
    const auto firstsThread = std::this_thread::get_id();
    std::atomic<bool> firstHolds{false};
    std::atomic<int> secondsRounds{0};
    std::atomic<bool> ranBesideTheFirst{false};
    std::optional<bool> second;
    std::thread other;
    auto once = std::make_shared<std::once_flag>();
    OrbelanDestination::setFaults({.atRoundsEnd = [&, once] {
        if (std::this_thread::get_id() != firstsThread) {
            ++secondsRounds;
            ranBesideTheFirst = ranBesideTheFirst || firstHolds;
            return;
        }
        std::call_once(*once, [&] {
            firstHolds = true;
            other = std::thread([&] { second = Orbelan::shutdown(10s); });
            // Running beside the first, the second would have ended its rounds by now.
            const auto end = std::chrono::steady_clock::now() + 500ms;
            while (secondsRounds == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
            firstHolds = false;
        });
    }});

    const bool first = Orbelan::shutdown(10s);
    other.join();
    EXPECT_FALSE(ranBesideTheFirst) << "the second shutdown ran while the first did";
    EXPECT_TRUE(first);
    EXPECT_EQ(second, std::optional<bool>(true));
    EXPECT_GT(secondsRounds, 0) << "the second shutdown did not run once the first had returned";
}

}  // namespace
}  // namespace orbelan
