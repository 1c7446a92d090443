#pragma once

// What the media-view and playback-strip tests share: the host's control images, VAST documents written
// in place, and a fixture on the manual clock that records the tracking URLs fired.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "orbelan/VAST/TrackerTestSupport.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/time/Clock.h"
#include "platform/ui/ResourceRegistry.h"

namespace orbelan::mediatest {

/// Gives the host's main bundle the four control images (any small PNG will do).
inline void installControlImages() {
    auto& registry = platform::ResourceRegistry::shared();
    const auto png = registry.data(platform::ResourceBundle::kit, "close", "png");
    ASSERT_TRUE(png);
    for (const char* name : {"ic-play", "ic-pause", "ic-audio", "ic-no-audio"}) {
        registry.add(platform::ResourceBundle::main, name, "png", *png);
    }
}

/// One tracking element per name: event "name" to http://127.0.0.1:1/name (a closed port).
inline std::string trackingEvents(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        text += "<Tracking event=\"" + name + "\">http://127.0.0.1:1/" + name + "</Tracking>";
    }
    return text;
}

/// An inline VAST document of one linear ad "ad-1" whose first media file is mediaFiles (raw XML), with
/// an impression and the usual playback events.
inline std::string inlineDocument(const std::string& mediaFiles, const std::string& duration = "00:00:20") {
    return "<VAST version=\"4.0\"><Ad id=\"ad-1\"><InLine><AdSystem>t</AdSystem><AdTitle>t</AdTitle>"
           "<Impression>http://127.0.0.1:1/impression</Impression><Creatives><Creative><Linear>" +
           (duration.empty() ? std::string() : "<Duration>" + duration + "</Duration>") + "<TrackingEvents>" +
           trackingEvents({"start", "firstQuartile", "midpoint", "thirdQuartile", "complete", "mute", "unmute", "pause",
                           "resume"}) +
           "</TrackingEvents><MediaFiles>" + mediaFiles + "</MediaFiles></Linear></Creative></Creatives>" +
           "</InLine></Ad></VAST>";
}

inline std::string mediaFile(const std::string& url) {
    return "<MediaFile delivery=\"progressive\" type=\"video/mp4\" width=\"640\" height=\"360\">" + url +
           "</MediaFile>";
}

/// The manual clock, control images and a log of every tracking URL fired, by last path segment.
class MediaTest : public ::testing::Test {
protected:
    void SetUp() override { installControlImages(); }
    void TearDown() override { platform::RunLoop::main().runUntilIdle(); }

    /// Moves playback on by whole seconds, one second at a time, running what each hands to the main queue.
    void play(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock_.advance(std::chrono::seconds(1));
            platform::RunLoop::main().runUntilIdle();
        }
    }
    /// The names of the URLs fired since the last call, in firing order.
    std::vector<std::string> fired() {
        std::vector<std::string> names;
        for (const auto& batch : log_.take()) names.insert(names.end(), batch.names.begin(), batch.names.end());
        return names;
    }

    platform::ScopedManualClock clock_;
    trackertest::BatchLog log_;
};

}  // namespace orbelan::mediatest
