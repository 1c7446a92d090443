#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/Asset.h"
#include "orbelan/Models/OpenRTB/EventTracker.h"

namespace orbelan {

/// Native 1.2 request object; encoded only, and sent as text inside an impression's native object.
struct NativeAdRequest {
    /// The assets the slot asks for.
    std::vector<Asset::Request> assets;
    /// Native version.
    std::string version;
    /// Context type of the placement.
    std::optional<std::int64_t> contextTypeID;
    /// Placement type.
    std::int64_t placementTypeID = 0;
    /// Number of identical placements.
    std::int64_t numOfPlacementID = 0;
    /// Sequence number of the ad among several.
    std::int64_t sequence = 0;
    /// 1 when an assets URL may be returned instead of the assets.
    std::int64_t assetUrlSupport = 0;
    /// 1 when a dynamic-creative URL may be returned instead of the assets.
    std::int64_t dcoUrlSupport = 0;
    /// Event trackers offered.
    std::optional<std::vector<EventTracker>> eventTrackers;
    /// 1 when a buyer-specific privacy notice is supported.
    std::int64_t privacy = 0;
    /// Extension, as text.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder; encoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isEncoding, "NativeAdRequest is never decoded");
        c("assets", assets);
        c("ver", version);
        c("context", contextTypeID);
        c("plcmttype", placementTypeID);
        c("plcmtcnt", numOfPlacementID);
        c("seq", sequence);
        c("aurlsupport", assetUrlSupport);
        c("durlsupport", dcoUrlSupport);
        c("eventtrackers", eventTrackers);
        c("privacy", privacy);
        c("ext", ext);
    }
};

}  // namespace orbelan
