// A true shutdown leaves only the host's threads: none of the kit's still runs or is still exiting when it
// returns, and none starts while the process exits afterwards. Children of this test binary run the host's
// sequence many times over and count their threads in /proc/self/task, after each shutdown and once more
// from a static destructor at exit; the loopback collector runs here, so that its threads are not theirs.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orbelan/Diagnostics.h"
#include "orbelan/Environment.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Orbelan/ShutdownLoopbackTest.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Sandbox.h"
#include "platform/testing/TestHTTPServer.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/ThreadName.h"
#include "support/KilledChild.h"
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

// The kit's threads still listed once each kind has had a while to end, by name; empty when none is.
std::string kitThreadsLeftOnceLetGo() {
    std::string left;
    for (const auto name : {platform::kNetworkThreadName, platform::kTimerThreadName, platform::kWorkerThreadName}) {
        if (const auto count = testing::threadCountNamedSettlingAt(name, 0)) {
            left += (left.empty() ? "" : ", ") + std::string(name) + " (" + std::to_string(count) + ")";
        }
    }
    return left;
}

class ShutdownHeldThreadTest : public test::ShutdownLoopbackTest {
protected:
    void TearDown() override {
        letGo();
        Diagnostics::setHandler(nullptr);
        test::ShutdownLoopbackTest::TearDown();
    }
    void letGo() {
        std::lock_guard<std::mutex> guard(lock_);
        letGo_ = true;
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool letGo_ = false;
    std::vector<std::string> shutdownLines_;
};

// A host's diagnostics handler that holds the kit's thread writing a line at the bound keeps that thread past the end
// of shutdown, which names it; once the handler returns, the thread ends by itself and no other kit thread is left.
TEST_F(ShutdownHeldThreadTest, AThreadHeldByTheDiagnosticsHandlerAtTheBoundEndsOnceLetGo) {
    std::atomic<bool> shuttingDown{false};
    Diagnostics::setHandler([&](Diagnostics::Level, std::string_view line) {
        std::unique_lock<std::mutex> guard(lock_);
        if (line.find("Shutdown: ") != std::string_view::npos) shutdownLines_.emplace_back(line);
        // The cancelled upload's line, written on a worker once the bound has run out.
        if (!shuttingDown || platform::isMainThread() || holding_) return;
        holding_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return letGo_; });
    });
    ASSERT_EQ(uploadToASilentCollector("held-handler-key"), 1);

    shuttingDown = true;
    EXPECT_FALSE(Orbelan::shutdown(300ms));
    {
        std::lock_guard<std::mutex> guard(lock_);
        ASSERT_TRUE(holding_) << "no line was written on a kit thread at the bound";
        ASSERT_EQ(shutdownLines_.size(), 1u);
        EXPECT_NE(shutdownLines_.front().find(std::string(platform::kWorkerThreadName)), std::string::npos)
            << shutdownLines_.front();
    }
    letGo();
    EXPECT_EQ(kitThreadsLeftOnceLetGo(), "") << "threads still there once the handler returned";
}

}  // namespace
}  // namespace orbelan
