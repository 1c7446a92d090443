// A true shutdown leaves only the host's threads: none of the kit's still runs or is still exiting when it
// returns, and none starts while the process exits afterwards. Children of this test binary run the host's
// sequence many times over and count their threads in /proc/self/task, after each shutdown and once more
// from a static destructor at exit; the loopback collector runs here, so that its threads are not theirs.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "orbelan/Diagnostics.h"
#include "orbelan/Environment.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Orbelan/HeldDiagnostics.h"
#include "orbelan/Orbelan/ShutdownLoopbackTest.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/URLSession.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/ThreadName.h"
#include "support/Gate.h"
#include "support/KilledChild.h"
#include "support/KitThreads.h"
#include "support/ScopedFaults.h"
#include "support/TemporaryDirectory.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

constexpr const char* kThreadsChildPort = "ORBELAN_SHUTDOWN_THREADS_PORT";
constexpr const char* kThreadsChildSandbox = "ORBELAN_SHUTDOWN_THREADS_SANDBOX";
constexpr const char* kThreadsChildRuns = "ORBELAN_SHUTDOWN_THREADS_RUNS";
constexpr int kThreadsExitFailure = 3;

// The threads of this process by name, for a failure's message.
std::string threadNames() {
    std::string names;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return names;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ", ") + name;
    }
    closedir(tasks);
    return names;
}

// The host's threads in a child: its main thread, and a sanitizer's own thread if it has one.
std::size_t hostThreads() { return 1 + testing::runtimeThreadAllowance(); }

// Made before main, so destroyed after the kit's own static objects: in a child, a thread that their
// destruction started is still there to be counted.
struct ThreadsAtExitCheck {
    ~ThreadsAtExitCheck() {
        if (std::getenv(kThreadsChildPort) == nullptr) return;
        if (testing::processThreadCount() <= hostThreads()) return;
        std::fprintf(stderr, "threads at exit: %s\n", threadNames().c_str());
        std::_Exit(kThreadsExitFailure);
    }
} threadsAtExitCheck;

// Run only as a child of the test below: the README's end of a host, over and over.
TEST(ShutdownThreadsChild, RunsTheHostSequenceAndCountsThreads) {
    const char* port = std::getenv(kThreadsChildPort);
    const char* sandbox = std::getenv(kThreadsChildSandbox);
    const char* runs = std::getenv(kThreadsChildRuns);
    if (port == nullptr || sandbox == nullptr || runs == nullptr) GTEST_SKIP() << "runs only as a child";
    platform::Sandbox::setRoot(std::string(sandbox));
    ASSERT_TRUE(setEndpointHostOverride(std::string("http://127.0.0.1:") + port));
    for (int run = 1, count = std::atoi(runs); run <= count; ++run) {
        // Every tenth run starts the kit again, replacing its session and engine, whose ends must start no
        // thread either; the runs between cost less, and their work starts the threads again all the same.
        if (run % 10 == 1) Orbelan::start(Orbelan::Config("threads-key"));
        Orbelan::track("Run " + std::to_string(run));
        Orbelan::runMainQueueUntilIdle(2s);
        Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
        Orbelan::runMainQueueUntilIdle(2s);
        ASSERT_TRUE(Orbelan::shutdown(10s)) << "run " << run;
        // At once: a thread that is only asked to stop, or still exiting, is still listed.
        ASSERT_LE(testing::processThreadCount(), hostThreads()) << "run " << run << ": " << threadNames();
    }
}

TEST(ShutdownThreadsTest, NoKitThreadOutlivesATrueShutdownOrStartsAtExit) {
    // Four processes of 250 runs each: 1,000 shutdowns, and four exits.
    constexpr int kChildren = 4;
    constexpr int kRunsEach = 250;
    testing::TestHTTPServer collector;
    ASSERT_TRUE(collector.start());
    collector.route("POST", "/v1/b", testing::ScriptedResponse::text("ok"));
    testsupport::TemporaryDirectory sandbox;
    for (int child = 1; child <= kChildren; ++child) {
        const pid_t pid =
            testsupport::spawnChildTest("ShutdownThreadsChild.RunsTheHostSequenceAndCountsThreads",
                                        {std::string(kThreadsChildPort) + "=" + std::to_string(collector.port()),
                                         std::string(kThreadsChildSandbox) + "=" + sandbox.path().string(),
                                         std::string(kThreadsChildRuns) + "=" + std::to_string(kRunsEach)});
        ASSERT_GT(pid, 0);
        // 1: a run's count failed; kThreadsExitFailure: a thread was there at exit.
        EXPECT_EQ(testsupport::waitForChild(pid), 0) << "child " << child;
    }
}

class ShutdownHeldThreadTest : public test::ShutdownLoopbackTest {
protected:
    void SetUp() override {
        test::ShutdownLoopbackTest::SetUp();
        // Once shutdown has begun, the host's diagnostics handler holds every kit thread that writes a line until the
        // test lets go (or TearDown does, however the test ended).
        diagnostics_.emplace([shuttingDown = shuttingDown_](std::string_view) { return shuttingDown->isOpen(); });
    }
    void TearDown() override {
        diagnostics_.reset();
        test::ShutdownLoopbackTest::TearDown();
    }

    // Shuts down with the handler holding the kit's threads: whether every event went out, and how long past the
    // bound it returned.
    std::pair<bool, std::chrono::steady_clock::duration> shutDownHeld(std::chrono::milliseconds bound) {
        shuttingDown_->open();
        const auto deadline = std::chrono::steady_clock::now() + bound;
        const bool delivered = Orbelan::shutdown(bound);
        return {delivered, std::chrono::steady_clock::now() - deadline};
    }
    // Shutdown's one line, which names the worker the handler holds (a loaded machine may leave a network thread too);
    // empty, the failure told, when there is no such line.
    std::string lineNamingTheHeldThread() {
        EXPECT_TRUE(diagnostics_->waitUntilHolding(0s)) << "no line was written on a kit thread at the bound";
        const auto lines = diagnostics_->shutdownLines();
        EXPECT_EQ(lines.size(), 1u);
        if (lines.size() != 1) return "";
        const auto& line = lines.front();
        const auto running = line.find("The kit's threads still running: ");
        EXPECT_NE(running, std::string::npos) << line;
        EXPECT_NE(line.find(std::string(platform::kWorkerThreadName), running), std::string::npos) << line;
        return line;
    }
    void letGo() { diagnostics_->letGo(); }

private:
    const std::shared_ptr<testsupport::Gate> shuttingDown_ = std::make_shared<testsupport::Gate>();
    std::optional<test::HeldDiagnostics> diagnostics_;
};

// Nothing the host runs holds shutdown's return: a diagnostics handler that holds the kit's thread writing a cancelled
// upload's line at the bound keeps that thread, which the line names, and not shutdown, which returns within its
// grace. Once the handler returns, the thread ends by itself and no other kit thread is left.
TEST_F(ShutdownHeldThreadTest, AThreadHeldByTheDiagnosticsHandlerAtTheBoundEndsOnceLetGo) {
    ASSERT_EQ(uploadToASilentCollector("held-handler-key"), 1);

    const auto [delivered, late] = shutDownHeld(300ms);
    EXPECT_FALSE(delivered);
    EXPECT_LT(late, 250ms + 250ms) << "a quarter of a second past the bound, and room for load";
    (void)lineNamingTheHeldThread();
    letGo();
    EXPECT_EQ(testsupport::kitThreadsLeft(), "") << "threads still there once the handler returned";
}

// The uploads on the wire at the bound, some answered (the answers wait in the kit's sockets, the network threads held)
// and some not: each file is decided on from what the kit read, though the handler holds every line that tells of
// them. Shutdown returns within its grace, and its line's figures are those of the disk when it returns.
TEST_F(ShutdownHeldThreadTest, AHeldHandlerHoldsNeitherTheReturnNorTheFiguresOfTheLine) {
    const auto width = Session::sharedInstance()->configuration().urlSession.connectionsPerHost();
    const std::string key = "held-lines-key";
    writeEarlierFiles(key, "held-", width);
    // The collector answers the odd-numbered files' uploads once the test lets it, and never the others.
    std::atomic<int> arrived{0};
    std::atomic<int> takenIn{0};
    const auto answer = gate();
    server.route("POST", "/v1/b", [&, answer](const testing::RecordedRequest& request) {
        ++arrived;
        const auto at = request.body.find("\"held-");
        const int number = at == std::string::npos ? 0 : std::atoi(request.body.c_str() + at + 6);
        if (number % 2 == 0) return testing::ScriptedResponse::text("ok").after(10min);
        (void)answer->wait();
        return testing::ScriptedResponse::text("ok").whenTakenIn([&] { ++takenIn; });
    });
    Orbelan::start(Orbelan::Config(key));
    Orbelan::runMainQueueUntilIdle(2s);
    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    Orbelan::runMainQueueUntilIdle(2s);
    const auto waitFor = [](const std::atomic<int>& count, int expected) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (count < expected && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        return count == expected;
    };
    ASSERT_TRUE(waitFor(arrived, width));
    // Held, the network threads read nothing of their own accord: the answers wait in the kit's sockets.
    testsupport::ScopedFaults<platform::URLSession> hold({.holdNetworkThreads = true});
    answer->open();
    ASSERT_TRUE(waitFor(takenIn, (width + 1) / 2));

    const auto [delivered, late] = shutDownHeld(300ms);
    const auto onDisk = eventsOnDisk();
    hold.lift();
    EXPECT_FALSE(delivered);
    EXPECT_LT(late, 250ms + 250ms) << "a quarter of a second past the bound, and room for load";
    for (int i = 1; i <= width; ++i) {
        EXPECT_EQ(onDisk.count("held-" + std::to_string(i) + "-1"), i % 2 == 0 ? 1u : 0u)
            << "held-" << i << (i % 2 == 0 ? ": unanswered, yet gone" : ": answered by the bound, yet left");
    }
    const auto line = lineNamingTheHeldThread();
    EXPECT_EQ(eventsStaying(line), std::optional<int>(total(onDisk))) << line;
    letGo();
    EXPECT_EQ(testsupport::kitThreadsLeft(), "") << "threads still there once the handler returned";
}

}  // namespace
}  // namespace orbelan
