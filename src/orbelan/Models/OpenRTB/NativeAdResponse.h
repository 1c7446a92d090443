#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/EventTracker.h"
#include "orbelan/Models/OpenRTB/Link.h"

namespace orbelan {

/// Native 1.2 response object, read from a native bid's markup; decoded only. The object must be
/// the response itself: a markup that wraps it under "native" lacks "ver" and fails.
struct NativeAdResponse {
    /// Default destination of the ad.
    std::optional<Link> link;
    /// Native version of the response.
    std::string version;
    /// The ad's assets.
    std::optional<std::vector<Asset::Response>> assets;
    /// URL from which the assets can be fetched instead.
    std::optional<std::string> assetsUrl;
    /// Dynamic-creative URL.
    std::optional<std::string> dcoUrl;
    /// Event trackers.
    std::optional<std::vector<EventTracker>> eventTrackers;
    /// Privacy setting.
    std::optional<std::int64_t> privacy;

    /// Lists the coding keys for the JSON coder; decoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isDecoding, "NativeAdResponse is never encoded");
        c("link", link);
        c("ver", version);
        c("assets", assets);
        c("assetsurl", assetsUrl);
        c("dcourl", dcoUrl);
        c("eventtrackers", eventTrackers);
        c("privacy", privacy);
    }
};

}  // namespace orbelan
