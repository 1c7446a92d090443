/*
 * Checks that firing a VMAP ad break's tracking events yields one console line, one hook batch and
 * one HTTP request per URL. A local HTTP server supplies the URLs, so each test can compare what
 * was announced with what was sent. The hook recorder and console capture must exist before the
 * tracking call, since they see only what happens while they are in place.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "orbelan/Models/VAST/VMAPAdBreak.h"
#include "orbelan/VAST/VastClient.h"
#include "orbelan/VAST/VastTestSupport.h"
#include "platform/system/Console.h"
#include "platform/testing/TestHTTPServer.h"

using namespace orbelan;
using namespace std::chrono_literals;

namespace {

// Every batch handed to the host's tracking hook, as "LABEL url url…".
class TrackedBatches {
public:
    TrackedBatches() {
        // The lambda holds a raw `this`, so the recorder must stay at one address for as long as
        // the hook is installed.
        VastClient::setTrackingLogOutput([this](const std::string& label, const std::vector<platform::URL>& urls) {
            std::string batch = label;
            for (const auto& url : urls) batch += " " + url.absoluteString();
            std::lock_guard lock(mutex_);
            batches_.push_back(batch);
        });
    }
    // Runs before the members are destroyed, so the hook is gone before the mutex and vector it
    // uses.
    ~TrackedBatches() { VastClient::setTrackingLogOutput(nullptr); }

    std::vector<std::string> batches() const {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    test::PromptTracking prompt_;  // each batch reaches the hook inside the call that fired it
    mutable std::mutex mutex_;
    std::vector<std::string> batches_;
};

class VMAPBreakTracking : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test builds URLs from a
        // server that did not start.
        ASSERT_TRUE(server.start());
        server.route("GET", "/break", orbelan::testing::ScriptedResponse{});
    }
    void TearDown() override { server.stop(); }

    platform::URL url(const std::string& query) { return *platform::URL::parse(server.url("/break?" + query)); }

    // Passing `std::nullopt` gives an event that has a type but nowhere to report to.
    VMAPTrackingEvent event(const char* type, std::optional<platform::URL> url) {
        VMAPTrackingEvent event = VMAPTrackingEvent::fromAttributes({{"event", type}});
        event.url = std::move(url);
        return event;
    }

    orbelan::testing::TestHTTPServer server;
};

}  // namespace

TEST_F(VMAPBreakTracking, FiresEachMatchingEventWithAURLOnItsOwn) {
    VMAPAdBreak adBreak = VMAPAdBreak::fromAttributes({{"breakId", "pre"}});
    // Of four events, two should fire: breakStart has the wrong type and one breakEnd has no URL.
    // The remaining two share a URL, which shows that duplicates are not merged.
    adBreak.trackingEvents = {event("breakEnd", url("end=1")), event("breakStart", url("start=1")),
                              event("breakEnd", std::nullopt), event("breakEnd", url("end=1"))};
    TrackedBatches hook;
    platform::Console::Capture console;

    adBreak.trackEvent(VMAPTrackingEventType::breakEnd);

    const std::string end = url("end=1").absoluteString();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"tracking event of type: breakEnd, url: " + end,
                                                         "tracking event of type: breakEnd, url: " + end}));
    EXPECT_EQ(hook.batches(), (std::vector<std::string>{"UNKNOWN " + end, "UNKNOWN " + end}));
    // Must be fatal: with no requests recorded, the loop below would pass without checking
    // anything.
    ASSERT_TRUE(server.waitForRequests(2, 10s));
    for (const auto& request : server.requests()) EXPECT_EQ(request.query, "end=1");
}

TEST_F(VMAPBreakTracking, NoMatchingEventPrintsAndSendsNothing) {
    VMAPAdBreak adBreak = VMAPAdBreak::fromAttributes({});
    adBreak.trackingEvents = {event("breakEnd", url("end=1")), event("error", url("error=1"))};
    TrackedBatches hook;
    platform::Console::Capture console;

    adBreak.trackEvent(VMAPTrackingEventType::breakStart);

    EXPECT_TRUE(console.lines().empty());
    EXPECT_TRUE(hook.batches().empty());
}

TEST_F(VMAPBreakTracking, GivenURLsAreReportedAsBreakEndOneByOne) {
    VMAPAdBreak adBreak = VMAPAdBreak::fromAttributes({});
    // This event's own URL must not show up below; only the URLs passed in are reported.
    adBreak.trackingEvents = {event("breakStart", url("start=1"))};
    TrackedBatches hook;
    platform::Console::Capture console;

    adBreak.trackEvents({url("a=1"), url("b=2")});
    // An empty list adds nothing, so the expected totals stay at two.
    adBreak.trackEvents({});

    const std::string a = url("a=1").absoluteString();
    const std::string b = url("b=2").absoluteString();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"tracking event of type: breakEnd, url: " + a,
                                                         "tracking event of type: breakEnd, url: " + b}));
    EXPECT_EQ(hook.batches(), (std::vector<std::string>{"UNKNOWN " + a, "UNKNOWN " + b}));
    ASSERT_TRUE(server.waitForRequests(2, 10s));
}
