// The answers already in the kit's sockets at the bound are read, however late the network thread runs: reading what
// has arrived is waited for whole, not for a share of time that load can take away.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Orbelan/ShutdownLoopbackTest.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/FileSystem.h"
#include "platform/net/URLSession.h"
#include "platform/system/Console.h"
#include "support/ScopedFaults.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

// The batch files in the data folder that hold bytes.
int batchFilesHoldingEvents() {
    int files = 0;
    std::error_code error;
    const auto root = platform::FileSystem::documentsDirectory() / "orbelan";
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && it->file_size(error) > 0) ++files;
    }
    return files;
}

class ShutdownDrainTest : public test::ShutdownLoopbackTest {};

// The collector's answer reaches the kit's socket before the bound, while the network thread takes nothing (held, as
// one the CPU starves); it takes shutdown's drain only a second past the bound. The answer is read and its file
// deleted before shutdown returns, its line counts nothing staying, and the threads' stop still has its share of the
// grace after the late drain, though a kit thread has a little work left then: shutdown returns true.
TEST_F(ShutdownDrainTest, AnAnswerInTheSocketAtTheBoundIsReadHoweverLateTheNetworkThreadRuns) {
    std::atomic<int> uploads{0};
    const auto let = gate();
    std::atomic<bool> takenIn{false};
    // Answered once the test lets it; the answer then sits in the kit's socket.
    server.route("POST", "/v1/b", [&, let](const testing::RecordedRequest&) {
        ++uploads;
        (void)let->wait();
        return testing::ScriptedResponse::text("ok").whenTakenIn([&] { takenIn = true; });
    });
    Orbelan::start(Orbelan::Config("drain-key"));
    Orbelan::runMainQueueUntilIdle(2s);
    for (int i = 0; i < 5; ++i) Orbelan::track("event-" + std::to_string(i));
    Orbelan::runMainQueueUntilIdle(2s);
    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    Orbelan::runMainQueueUntilIdle(2s);
    const auto sent = std::chrono::steady_clock::now() + 10s;
    while (uploads < 1 && std::chrono::steady_clock::now() < sent) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(uploads, 1);
    // Held, the network thread reads nothing of its own accord: the answer waits in the socket.
    const testsupport::ScopedFaults<platform::URLSession> held({.holdNetworkThreads = true});
    let->open();
    const auto answered = std::chrono::steady_clock::now() + 10s;
    while (!takenIn && std::chrono::steady_clock::now() < answered) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(takenIn) << "the answer reached the kit's socket";
    platform::URLSession::setFaults({.holdNetworkThreads = true, .holdCommands = true});
    // A kit thread has a little work left when the late drain ends (as a network thread that has just handed over its
    // last completion has): the threads' stop needs a moment of its share to join it. Once: the uploads of a
    // destination that an earlier test in the process retired end too.
    const auto lastWork = platform::DispatchQueue::make("last-work");
    const auto once = std::make_shared<std::once_flag>();
    const testsupport::ScopedFaults<OrbelanDestination> workLeft({.atUploadsEnded = [lastWork, once] {
        std::call_once(*once, [&] { lastWork->async([] { std::this_thread::sleep_for(20ms); }); });
    }});

    constexpr auto kBound = 300ms;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    // The files on disk when shutdown returns, and what its line said of them.
    auto shutdown = std::async(std::launch::async, [kBound] {
        platform::Console::Capture capture;
        const bool ended = Orbelan::shutdown(kBound);
        std::string said;
        for (const auto& line : capture.lines()) {
            if (line.find("Shutdown: ") != std::string::npos) said += line;
        }
        return std::make_tuple(ended, batchFilesHoldingEvents(), said);
    });
    // Well past any share of the grace, unless shutdown has returned without the answer.
    (void)shutdown.wait_until(deadline + 1s);
    platform::URLSession::setFaults({});
    const auto [ended, filesAtReturn, said] = shutdown.get();
    EXPECT_EQ(filesAtReturn, 0) << "batch files answered before the bound stayed on disk";
    EXPECT_EQ(said.find(" on disk for the next start"), std::string::npos) << said;
    EXPECT_TRUE(ended) << said;
}

}  // namespace
}  // namespace orbelan
