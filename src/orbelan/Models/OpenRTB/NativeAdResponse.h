#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/EventTracker.h"
#include "orbelan/Models/OpenRTB/Link.h"

namespace orbelan {

/// Native 1.2 response object, read from a native bid's markup; decoded only. The markup is this object itself, at the
/// top level: one that wraps it under "native" lacks "ver" and fails. The kit reads it more strictly than Native 1.2
/// asks: "ver" must be there, a title needs "len", "privacy" is an integer and every "ext" a text; any other key is
/// ignored. Each asset fills the native ad's field of its "id", the id the loader gave the asset it asked for
/// (NativeAdLoader::makeAssetRequest); an asset of another id is ignored.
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

#endif  // ORBELAN_CPP20
