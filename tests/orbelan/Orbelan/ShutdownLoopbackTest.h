#pragma once

#include <chrono>
#include <optional>

#include "orbelan/Networking/LoopbackFixture.h"
#include "orbelan/Orbelan.h"
#include "platform/foundation/Sandbox.h"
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
        // Stopped first: an upload the collector never answers ends with it.
        server.stop();
        Orbelan::shutdown(std::chrono::seconds(20));
        LoopbackTest::TearDown();
        platform::Sandbox::setRoot(std::nullopt);
    }

    testsupport::TemporaryDirectory sandbox_;
};

}  // namespace orbelan::test
