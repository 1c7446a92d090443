// The host's use of the kit after a shutdown: its timers fire again as the clock runs on, and a thread the host holds
// at the shutdown is named in its line by what it does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "orbelan/Orbelan.h"
#include "orbelan/Orbelan/HeldDiagnostics.h"
#include "orbelan/Orbelan/ShutdownLoopbackTest.h"
#include "orbelan/VAST/VastClientOptions.h"
#include "orbelan/VAST/VastParser.h"
#include "platform/testing/ThreadCount.h"
#include "platform/thread/ThreadName.h"
#include "platform/time/Clock.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

// A clock that runs ten times as fast as the machine's and hands its deadlines to the machine clock's timer thread, so
// that the kit's 30 s flush period passes in 3 s and the stop of that thread holds them as it holds the kit's own. (A
// manual clock fires its deadlines on the thread that advances it, whatever the platform's threads do.)
class TenfoldClock final : public platform::Clock {
public:
    TimePoint steadyTime() const override { return start_ + (std::chrono::steady_clock::now() - start_) * kSpeed; }
    WallTimePoint wallTime() const override {
        return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                (std::chrono::steady_clock::now() - start_) * kSpeed);
    }
    TimerId schedule(TimePoint deadline, std::function<void()> fire) override {
        // The machine's time at which this clock reaches deadline.
        return platform::Clock::system()->schedule(start_ + (deadline - start_) / kSpeed, std::move(fire));
    }
    void cancel(TimerId id) override { platform::Clock::system()->cancel(id); }

private:
    static constexpr int kSpeed = 10;
    const TimePoint start_ = std::chrono::steady_clock::now();
    const WallTimePoint wallStart_ = std::chrono::system_clock::now();
};

// What the host does once the kit is shut down: its first call stores fewer events than make a flush, and then it only
// drains its main queue.
struct AfterShutdown {
    const char* what;
    // Whether the collector answers before the shutdown, which is then true; it never does otherwise.
    bool answered;
    // The first call; gives the names of the events it stores.
    std::vector<std::string> (*firstCall)();
    friend void PrintTo(const AfterShutdown& after, std::ostream* out) { *out << after.what; }
};

class UseAfterShutdownTest : public test::ShutdownLoopbackTest, public ::testing::WithParamInterface<AfterShutdown> {
protected:
    void SetUp() override {
        // Before start: the flush timer keeps the clock current when it is made.
        platform::Clock::setCurrent(std::make_shared<TenfoldClock>());
        test::ShutdownLoopbackTest::SetUp();
    }
    void TearDown() override {
        test::ShutdownLoopbackTest::TearDown();
        platform::Clock::setCurrent(nullptr);
    }

    // The collector takes every batch, answering at once or never.
    void collect(bool answering) {
        server.route("POST", "/v1/b", [this, answering](const testing::RecordedRequest&) {
            ++uploadsArrived_;
            return testing::ScriptedResponse::text("ok").after(answering ? 0ms : 10min);
        });
    }

    // Whether a batch holding every one of names reached the collector.
    bool uploaded(const std::vector<std::string>& names) const {
        for (const auto& request : server.requests()) {
            if (request.path != "/v1/b") continue;
            bool all = true;
            for (const auto& name : names) all = all && request.body.find('"' + name + '"') != std::string::npos;
            if (all) return true;
        }
        return false;
    }

    std::atomic<int> uploadsArrived_{0};
};

// Only the flush timer sends what the first call stored, within its period on the clock: the stop of the timer thread
// holds its deadline until the host's use, not for good.
TEST_P(UseAfterShutdownTest, TheFlushTimerSendsWhatTheHostStoresAfterTheShutdown) {
    // A host that stays in the foreground: as many events as make a flush, which uploads them, then the shutdown.
    collect(GetParam().answered);
    Orbelan::start(Orbelan::Config("use-after-key"));
    Orbelan::runMainQueueUntilIdle(2s);
    for (int i = 0; i < 20; ++i) Orbelan::track("before-" + std::to_string(i));
    ASSERT_TRUE(runUntil([&] { return uploadsArrived_ > 0; })) << "no upload before the shutdown";
    ASSERT_EQ(Orbelan::shutdown(GetParam().answered ? 10000ms : 300ms), GetParam().answered);
    collect(true);

    const auto calledAt = platform::Clock::now();
    const auto names = GetParam().firstCall();
    const bool sent = runUntil([&] { return uploaded(names); });
    EXPECT_TRUE(sent) << "what the host stored after the shutdown was not sent";
    if (sent) {
        EXPECT_LE(platform::Clock::now() - calledAt, 60s) << "not by the timer's first firing";
    }
}

std::vector<std::string> trackThree() {
    const std::vector<std::string> names{"after-1", "after-2", "after-3"};
    for (const auto& name : names) Orbelan::track(name);
    return names;
}

std::vector<std::string> postForeground() {
    Orbelan::postLifecycle(Orbelan::Lifecycle::willEnterForeground);
    return {"Application Opened Background"};
}

const AfterShutdown kAfterShutdown[] = {
    {"TrackAfterATrueShutdown", true, trackThree},
    {"TrackAfterAFalseShutdown", false, trackThree},
    {"ForegroundPostAfterATrueShutdown", true, postForeground},
};

INSTANTIATE_TEST_SUITE_P(FirstCalls, UseAfterShutdownTest, ::testing::ValuesIn(kAfterShutdown),
                         [](const ::testing::TestParamInfo<AfterShutdown>& info) {
                             return std::string(info.param.what);
                         });

// A wrapper whose wrapped document cannot be fetched: the loader thread writes "Unable to unwrap wrapper".
std::string wrapperOf(const std::string& tag) {
    return "<VAST version=\"4.0\"><Ad id=\"w\"><Wrapper><VASTAdTagURI><![CDATA[" + tag +
           "]]></VASTAdTagURI></Wrapper></Ad></VAST>";
}

using HeldVastLoaderTest = test::ShutdownLoopbackTest;

// The thread that follows a VAST document's wrappers, held by the host's diagnostics handler at the shutdown, is one
// of the kit's threads that the line names, by its own name; once let go it ends.
TEST_F(HeldVastLoaderTest, ShutdownsLineNamesTheVastLoaderTheHostHolds) {
    server.route("GET", "/wrapped", testing::ScriptedResponse::text("", 404));
    test::HeldDiagnostics diagnostics([](std::string_view line) { return line == "Unable to unwrap wrapper"; });
    Orbelan::start(Orbelan::Config("held-vast-key"));
    bool parsed = false;
    const VastClientOptions options{5, 10.0, 60.0, std::nullopt};
    VastParser::make(options, std::nullopt)->parse(wrapperOf(server.url("/wrapped")), [&](auto, auto) {
        parsed = true;
    });
    ASSERT_TRUE(diagnostics.waitUntilHolding(10s)) << "the wrapper's failure was not written";

    EXPECT_FALSE(Orbelan::shutdown(300ms));
    const auto lines = diagnostics.shutdownLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find(std::string(platform::kVastLoaderThreadName)), std::string::npos) << lines.front();
    diagnostics.letGo();
    EXPECT_TRUE(runUntil([&] { return parsed; }));
    EXPECT_EQ(testing::threadCountNamedSettlingAt(platform::kVastLoaderThreadName, 0), 0u);
}

}  // namespace
}  // namespace orbelan
