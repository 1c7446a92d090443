#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "orbelan/Networking/LoopbackFixture.h"
#include "orbelan/Orbelan.h"
#include "platform/foundation/Sandbox.h"
#include "support/Gate.h"
#include "support/TemporaryDirectory.h"

namespace orbelan::test {

/// A loopback ad network and collector over a sandbox of the test's own, whose kit is shut down after each test:
/// the ground of the shutdown tests.
class ShutdownLoopbackTest : public LoopbackTest {
protected:
    void SetUp() override {
        platform::Sandbox::setRoot(sandbox_.path().string());
        LoopbackTest::SetUp();
        server.route("POST", "/api/unified-id", testing::ScriptedResponse::text("", 404));
    }
    void TearDown() override {
        // Every collector handler waiting on a gate goes on first, however the test ended, and then the collector
        // stops: an upload it never answers ends with it.
        gates_.openAll();
        server.stop();
        Orbelan::shutdown(std::chrono::seconds(20));
        LoopbackTest::TearDown();
        platform::Sandbox::setRoot(std::nullopt);
    }

    /// Starts the kit with key, tracks 20 events and enters the background, with a collector that takes the upload
    /// and never answers; the number of uploads that reached it once the first has or ten seconds have passed.
    int uploadToASilentCollector(const char* key) {
        server.route("POST", "/v1/b", [this](const testing::RecordedRequest&) {
            ++silentUploads_;
            return testing::ScriptedResponse::text("ok").after(std::chrono::minutes(10));
        });
        Orbelan::start(Orbelan::Config(key));
        Orbelan::runMainQueueUntilIdle(std::chrono::seconds(2));
        for (int i = 0; i < 20; ++i) Orbelan::track("event-" + std::to_string(i));
        Orbelan::runMainQueueUntilIdle(std::chrono::seconds(2));
        Orbelan::postLifecycle(Orbelan::Lifecycle::didEnterBackground);
        Orbelan::runMainQueueUntilIdle(std::chrono::seconds(2));
        const auto arrived = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (silentUploads_ < 1 && std::chrono::steady_clock::now() < arrived) std::this_thread::yield();
        return silentUploads_;
    }

    /// A gate for a collector's handler to wait on, which TearDown opens before it stops the collector: a test whose
    /// assertion fails before it opens the gate itself still ends at once.
    std::shared_ptr<testsupport::Gate> gate() { return gates_.make(); }

    testsupport::TemporaryDirectory sandbox_;
    std::atomic<int> silentUploads_{0};

private:
    testsupport::Gates gates_;
};

}  // namespace orbelan::test
