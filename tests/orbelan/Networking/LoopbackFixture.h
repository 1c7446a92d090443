#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "orbelan/Environment.h"
#include "orbelan/Networking/Client/Session.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/testing/TestHTTPServer.h"

namespace orbelan::test {

/// A loopback server that every endpoint of the kit points at, and a fresh shared Session.
class LoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(setEndpointHostOverride(server.baseURL()));
        Session::setSharedInstance(Session::make());
    }
    void TearDown() override {
        server.stop();
        setEndpointHostOverride(std::nullopt);
    }

    /// Drains the main queue until done holds, for at most ten seconds.
    static bool runUntil(const std::function<bool()>& done) {
        return platform::RunLoop::main().runUntil(done, std::chrono::seconds(10));
    }

    testing::TestHTTPServer server;
};

}  // namespace orbelan::test
