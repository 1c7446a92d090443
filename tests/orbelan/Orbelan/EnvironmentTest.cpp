/*
 * Checks which service addresses the kit hands out for each environment, and what a host override
 * does to them. The chosen environment and the override are process-wide, so the fixture tests
 * change shared state and TearDown puts it back. Expected values come from builtInEndpoints and
 * are compared with what currentEndpoints and the single accessors report after a write. An
 * override given through a process variable is tested in child processes, which report through
 * their exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "orbelan/Orbelan.h"

namespace orbelan {
namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
// The size check has to come first: for a longer suffix the unsigned subtraction would wrap and
// compare would throw.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class EnvironmentTest : public ::testing::Test {
protected:
    // Without both writes, a staging choice or an override would reach the next test in the same
    // process.
    void TearDown() override {
        setEndpointHostOverride(std::nullopt);
        Orbelan::setEnvironment(Orbelan::Environment::production);
    }
};

TEST_F(EnvironmentTest, StartsAsProductionWithProductionEndpoints) {
    // The first test to touch the store sees the process's initial state.
    EXPECT_EQ(Orbelan::environment(), Orbelan::Environment::production);
    EXPECT_EQ(currentEndpoints(), builtInEndpoints(Environment::production));
}

TEST_F(EnvironmentTest, EachEnvironmentHasItsOwnHostsAndTheFixedPaths) {
    const auto test = builtInEndpoints(Environment::test);
    const auto staging = builtInEndpoints(Environment::staging);
    const auto production = builtInEndpoints(Environment::production);
    for (const auto* endpoints : {&test, &staging, &production}) {
        EXPECT_TRUE(startsWith(endpoints->adNetworkBaseURL, "https://"));
        EXPECT_FALSE(endsWith(endpoints->adNetworkBaseURL, "/"));
        EXPECT_FALSE(endsWith(endpoints->videoIndexingBaseURL, "/"));
        EXPECT_TRUE(endsWith(endpoints->batchEndpointURL, "/v1/b"));
        EXPECT_TRUE(endsWith(endpoints->unifiedIdURL, "/api/unified-id"));
        // The identity service is shared: all three environments must give production's URL.
        EXPECT_EQ(endpoints->unifiedIdURL, production.unifiedIdURL);
    }
    EXPECT_NE(test.adNetworkBaseURL, staging.adNetworkBaseURL);
    EXPECT_NE(staging.batchEndpointURL, production.batchEndpointURL);
    EXPECT_NE(test.videoIndexingBaseURL, production.videoIndexingBaseURL);
}

TEST_F(EnvironmentTest, WritingTheEnvironmentRewritesTheEndpoints) {
    Orbelan::setEnvironment(Orbelan::Environment::test);
    EXPECT_EQ(Orbelan::environment(), Orbelan::Environment::test);
    EXPECT_EQ(batchEndpointURL(), builtInEndpoints(Environment::test).batchEndpointURL);
    Orbelan::setEnvironment(Orbelan::Environment::staging);
    Orbelan::setEnvironment(Orbelan::Environment::production);
    EXPECT_EQ(currentEndpoints(), builtInEndpoints(Environment::production));
}

TEST_F(EnvironmentTest, UnknownRawValuesAreRefusedAndChangeNothing) {
    // Staging is neither the start value nor what raw 0 gives, so a refused write that reset
    // anything would show below.
    Orbelan::setEnvironment(Orbelan::Environment::staging);
    for (std::int64_t raw : {3, -1, 5}) {
        EXPECT_FALSE(environmentFromRaw(raw));
        EXPECT_FALSE(Orbelan::setEnvironment(raw));
    }
    EXPECT_EQ(Orbelan::environment(), Orbelan::Environment::staging);
    EXPECT_EQ(currentEndpoints(), builtInEndpoints(Environment::staging));
    // The explicit type picks the overload that takes a raw number and tells whether it was
    // accepted.
    EXPECT_TRUE(Orbelan::setEnvironment(std::int64_t{0}));
    EXPECT_EQ(Orbelan::environment(), Orbelan::Environment::test);
}

TEST_F(EnvironmentTest, HostOverridePointsAllFourEndpointsAtOneOrigin) {
    ASSERT_TRUE(setEndpointHostOverride("http://127.0.0.1:8080/"));
    // Written under the override, this choice stays hidden until the override is cleared below.
    Orbelan::setEnvironment(Orbelan::Environment::test);
    // The trailing slash of the given origin is dropped before paths are joined, so there is no
    // "//v1/b".
    EXPECT_EQ(currentEndpoints(), (Endpoints{"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1/b",
                                             "http://127.0.0.1:8080", "http://127.0.0.1:8080/api/unified-id"}));
    for (const char* bad : {"ftp://127.0.0.1", "127.0.0.1:8080", "http://127.0.0.1/path", "http://h/?q=1",
                            "http://user@h", "file:///etc/passwd", ""}) {
        // A refused text must leave the earlier override standing, as the check after the loop
        // shows.
        EXPECT_FALSE(setEndpointHostOverride(std::string(bad))) << bad;
    }
    EXPECT_EQ(adNetworkBaseURL(), "http://127.0.0.1:8080");
    ASSERT_TRUE(setEndpointHostOverride(std::nullopt));
    EXPECT_EQ(currentEndpoints(), builtInEndpoints(Environment::test));
}

// Sets the variable, then exits with 0 when the first read of the endpoints gives expected.
void exitComparingFirstRead(const char* value, const Endpoints& expected) {
    setenv(std::string(kEndpointHostOverrideVariable).c_str(), value, 1);
    // The exit code carries the comparison out of the child, where a failed expectation would not
    // reach the parent.
    std::exit(currentEndpoints() == expected ? 0 : 1);
}

// The variable is read once, on first use of the endpoints, so each case runs in a fresh process.
TEST(EndpointOverrideVariableDeathTest, IsReadOnFirstUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Endpoints loopback{"http://127.0.0.1:9", "http://127.0.0.1:9/v1/b", "http://127.0.0.1:9",
                             "http://127.0.0.1:9/api/unified-id"};
    EXPECT_EXIT(exitComparingFirstRead("http://127.0.0.1:9/", loopback), ::testing::ExitedWithCode(0), "");
    // A variable that is no http origin is ignored, and the built-in production endpoints stay.
    EXPECT_EXIT(exitComparingFirstRead("file:///tmp", builtInEndpoints(Environment::production)),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orbelan
