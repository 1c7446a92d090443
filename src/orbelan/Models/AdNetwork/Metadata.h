#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Core/JSON.h"
#include "orbelan/Models/OpenRTB/OpenRTBEnums.h"
#include "platform/Export.h"

namespace orbelan {

/// The display, video and native settings of one inventory.
struct ORBELAN_EXPORT Metadata {
    std::string backgroundColor;
    /// "extension"; decoded and kept.
    std::optional<std::string> ext;
    std::optional<std::int64_t> loop;
    std::optional<std::int64_t> skip;
    /// Markup (or a URL to it) delivered as a bid of price 0 when an auction has no winner.
    std::optional<std::string> passBack;
    /// The ad size of the unit.
    std::int64_t width = 0;
    std::int64_t height = 0;
    /// Video MIME types ("mines").
    std::optional<std::vector<std::string>> mines;
    std::optional<std::int64_t> linearity;
    std::optional<std::int64_t> skipMin;
    std::optional<std::int64_t> skipAfter;
    std::optional<std::int64_t> startDelay;
    std::optional<std::int64_t> minBitrate;
    std::optional<std::int64_t> maxBitrate;
    std::optional<std::int64_t> minDuration;
    std::optional<std::int64_t> maxDuration;
    /// VAST protocols of the video impression; a value outside 1 to 10 fails the whole container.
    std::optional<std::vector<VideoProtocol>> protocols;
    /// The native asset descriptions, any JSON values: the native loader asks for an asset for each object whose
    /// "type" names a kind it knows (NativeAdLoader::makeAssetRequest lists them) and drops the others.
    std::optional<std::vector<JSON>> assets;
    std::optional<bool> responsive;
    /// Whether the banner shows its close button.
    std::optional<bool> adClose;
    /// Seconds over which the close button fades in.
    std::optional<std::int64_t> adCloseDelay;

    template <class C>
    void code(C& c) {
        c("background_color", backgroundColor);
        c("extension", ext);
        c("loop", loop);
        c("skip", skip);
        c("pass_back", passBack);
        c("width", width);
        c("height", height);
        c("mines", mines);
        c("linearity", linearity);
        c("skip_min", skipMin);
        c("skip_after", skipAfter);
        c("start_delay", startDelay);
        c("min_bitrate", minBitrate);
        c("max_bitrate", maxBitrate);
        c("min_duration", minDuration);
        c("max_duration", maxDuration);
        c("protocols", protocols);
        c("assets", assets);
        c("responsive", responsive);
        c("ad_close", adClose);
        c("ad_close_delay", adCloseDelay);
    }
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
