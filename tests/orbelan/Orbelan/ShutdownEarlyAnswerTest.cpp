// A collector that answers an upload with a success before it has taken in the whole file: the file stays for the
// next start, and the shutdown line says what happened.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "orbelan/Core/PlatformValue.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Orbelan/ShutdownLoopbackTest.h"
#include "platform/system/Console.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

class ShutdownEarlyAnswerTest : public test::ShutdownLoopbackTest {};

// The collector answers 200 as soon as an upload's head has arrived and never reads its body, far larger than its
// kernel takes in unread: the upload waits for the rest until shutdown's bound ends it. The line says that the
// collector answered before it took in the whole upload, not that it gave no answer, and every event stays on disk.
TEST_F(ShutdownEarlyAnswerTest, TheLineNamesASuccessThatCameBeforeTheWholeUpload) {
    server.route("POST", "/v1/b", testing::ScriptedResponse::text("ok").beforeTheBodyKeptAlive());
    Orbelan::start(Orbelan::Config("early-key"));
    Orbelan::runMainQueueUntilIdle(2s);
    // One flush, of one file (within the largest a file grows to), far larger than the collector's kernel takes in
    // unread: its upload is never taken whole, and none comes after it on the connection the collector no longer reads.
    constexpr int kEvents = 20;
    for (int i = 0; i < kEvents; ++i) {
        Orbelan::track("event-" + std::to_string(i),
                       PlatformDictionary{{"pad", PlatformValue(std::string(16 * 1024, 'x'))}});
    }
    Orbelan::runMainQueueUntilIdle(2s);
    Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
    Orbelan::runMainQueueUntilIdle(2s);
    const auto arrived = std::chrono::steady_clock::now() + 10s;
    const auto uploads = [&] {
        int count = 0;
        for (const auto& request : server.requests()) count += request.path == "/v1/b" ? 1 : 0;
        return count;
    };
    while (uploads() == 0 && std::chrono::steady_clock::now() < arrived) std::this_thread::sleep_for(1ms);
    ASSERT_GT(uploads(), 0);

    platform::Console::Capture capture;
    EXPECT_FALSE(Orbelan::shutdown(1s));
    const auto lines = shutdownLines(capture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("the collector answered before it took in the whole upload (1 upload)"),
              std::string::npos)
        << lines.front();
    EXPECT_EQ(lines.front().find("no answer from the collector"), std::string::npos) << lines.front();
    EXPECT_EQ(eventsStaying(lines.front()), total(eventsOnDisk())) << lines.front();
    EXPECT_GE(eventsStaying(lines.front()).value_or(0), kEvents) << lines.front();
}

}  // namespace
}  // namespace orbelan
