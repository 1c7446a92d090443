#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TrackerTestSupport.h"
#include "orbelan/VAST/VastTestSupport.h"
#include "orbelan/VAST/VastTracker.h"
#include "platform/testing/TestHTTPServer.h"

namespace orbelan {
namespace {

using namespace std::chrono_literals;
using E = TrackingEventType;

// A 30-second ad played to its end with a tick every quarter second: the collector must see every
// impression, quartile and progress URL once, in playback order.
TEST(PlaybackLoopbackTest, ThirtySecondAdTickedEveryQuarterSecondSendsEachURLOnceInOrder) {
    testing::TestHTTPServer collector;
    ASSERT_TRUE(collector.start());
    collector.route("GET", "/t", testing::ScriptedResponse{});
    auto at = [&](const std::string& name) { return *platform::URL::parse(collector.url("/t?e=" + name)); };
    auto tracking = [&](E type, const std::string& name, std::optional<double> offset = std::nullopt) {
        VastTrackingEvent e;
        e.type = type;
        e.url = at(name);
        e.offset = offset;
        return e;
    };

    VastLinearCreative linear;
    linear.duration = 30;
    linear.trackingEvents = {
        tracking(E::progress, "p15s", 15),    tracking(E::start, "start"),       tracking(E::firstQuartile, "q1"),
        tracking(E::progress, "dup", 10),     tracking(E::progress, "p0"),       tracking(E::midpoint, "q2"),
        tracking(E::progress, "p20pct", 0.2), tracking(E::thirdQuartile, "q3"),  tracking(E::progress, "p3s", 3),
        tracking(E::progress, "dup", 25),     tracking(E::complete, "complete"), tracking(E::progress, "p95pct", 0.95),
    };
    VastCreative creative;
    creative.linear = linear;
    VastAd ad;
    ad.id = "ad";
    ad.creatives = {creative};
    VastImpression impression;
    impression.url = at("imp");
    ad.impressions = {impression};
    VastModel model;
    model.ads = {ad};

    // A requester of this test's own, with the default limits: nothing an earlier test left holds its
    // slots, and it tells when every request fired so far has ended.
    auto requester = std::make_shared<TrackingRequester>();
    TrackingRequester::setShared(requester);
    struct RestoreShared {
        ~RestoreShared() { TrackingRequester::setShared(nullptr); }
    } restoreShared;
    test::HookRecorder hook;  // gone, and the hook with it, before the requester, however the test ends
    auto fired = [&] {
        std::size_t count = 0;
        for (const auto& call : hook.calls()) count += call.urls.size();
        return count;
    };

    // The URLs of one call leave together and may arrive in any order. Every call's requests end before the
    // next call, so each call finds its host's slots free and its batch starts, and reaches the hook, inside
    // the call: the calls' groups arrive in firing order and never merge.
    std::vector<std::vector<std::string>> groups;
    std::size_t taken = 0;
    auto collect = [&] {
        for (int i = 0; i < 10000 && requester->unfinishedCount() > 0; ++i) std::this_thread::sleep_for(1ms);
        if (requester->unfinishedCount() > 0 || !collector.waitForRequests(fired(), 10s)) return false;
        auto requests = collector.requests();
        std::vector<std::string> group;
        for (; taken < requests.size(); ++taken) group.push_back(requests[taken].query);
        std::sort(group.begin(), group.end());
        if (!group.empty()) groups.push_back(std::move(group));
        return true;
    };

    VastTracker tracker(model, 0, false, {}, false);
    ASSERT_TRUE(tracker.trackAdStart("ad"));
    ASSERT_TRUE(collect());
    for (int quarter = 0; quarter <= 120; ++quarter) {
        ASSERT_TRUE(tracker.updateProgress(quarter * 0.25)) << quarter;
        ASSERT_TRUE(collect()) << quarter;
    }
    ASSERT_TRUE(tracker.trackAdComplete());
    ASSERT_TRUE(collect());

    using Group = std::vector<std::string>;
    EXPECT_EQ(groups, (std::vector<Group>{{"e=imp", "e=start"},
                                          {"e=p0"},
                                          {"e=p3s"},
                                          {"e=p20pct"},
                                          {"e=q1"},
                                          {"e=dup"},
                                          {"e=p15s", "e=q2"},
                                          {"e=q3"},
                                          {"e=dup"},
                                          {"e=p95pct"},
                                          {"e=complete"}}));
    collector.stop();
}

}  // namespace
}  // namespace orbelan
