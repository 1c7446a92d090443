// The host's shutdown sequence against a loopback collector: every event tracked before shutdown arrives
// exactly once, whether uploads still run when the host shuts down and however often it starts again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "orbelan/Networking/LoopbackFixture.h"
#include "orbelan/Orbelan.h"
#include "platform/foundation/Sandbox.h"
#include "platform/json/JsonReader.h"
#include "platform/time/Clock.h"
#include "support/TemporaryDirectory.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;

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

class ShutdownDeliveryTest : public test::LoopbackTest {
protected:
    void SetUp() override {
        platform::Sandbox::setRoot(sandbox_.path().string());
        LoopbackTest::SetUp();
        server.route("POST", "/api/unified-id", testing::ScriptedResponse::text("", 404));
    }
    void TearDown() override {
        Orbelan::shutdown(20s);
        LoopbackTest::TearDown();
        platform::Sandbox::setRoot(std::nullopt);
    }

    // The collector takes every batch, answering each after delay.
    void answerUploadsAfter(std::chrono::milliseconds delay) {
        server.route("POST", "/v1/b", [this, delay](const testing::RecordedRequest&) {
            ++uploadsArrived_;
            return testing::ScriptedResponse::text("ok").after(delay);
        });
    }
    // Waits until more than count uploads have reached the collector.
    bool waitForUploadsBeyond(int count) const {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (uploadsArrived_ <= count && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        return uploadsArrived_ > count;
    }
    // How often each tracked event's name arrived at the collector.
    std::map<std::string, int> receivedEvents() const {
        std::map<std::string, int> names;
        for (const auto& request : server.requests()) {
            if (request.path != "/v1/b") continue;
            const auto body = platform::readJson(request.body);
            const platform::JsonValue* batch = body ? body->find("batch") : nullptr;
            EXPECT_TRUE(batch && batch->ifArray()) << "an upload that is no batch: " << request.body;
            if (!batch || !batch->ifArray()) continue;
            for (const auto& event : *batch->ifArray()) {
                const platform::JsonValue* name = event.find("event");
                if (name && name->ifString()) ++names[std::string(*name->ifString())];
            }
        }
        return names;
    }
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

    testsupport::TemporaryDirectory sandbox_;
    platform::ScopedManualClock clock_;
    std::atomic<int> uploadsArrived_{0};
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

}  // namespace
}  // namespace orbelan
