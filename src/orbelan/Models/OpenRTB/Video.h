#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/Banner.h"
#include "orbelan/Models/OpenRTB/OpenRTBEnums.h"

namespace orbelan {

/// The OpenRTB 2.5 video object of an impression. It has no extension field.
struct Video {
    /// OpenRTB Video Placement Types.
    enum class Placement : int { inStream = 1, inBanner = 2, inArticle = 3, inFeed = 4, floating = 5 };
    friend constexpr bool isKnown(Placement v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 5; }

    /// OpenRTB Video Linearity; `linearity` carries these raw values as a plain integer.
    enum class Linearity : int { inStream = 1, overlay = 2 };
    friend constexpr bool isKnown(Linearity v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 2; }

    /// Supported content types; required, fixed when the object is built.
    std::vector<std::string> mimes;
    /// Minimum ad duration in seconds.
    std::optional<std::int64_t> minDuration;
    /// Maximum ad duration in seconds.
    std::optional<std::int64_t> maxDuration;
    /// Supported response protocols.
    std::optional<std::vector<VideoProtocol>> protocols;
    /// Player width.
    std::optional<std::int64_t> width;
    /// Player height.
    std::optional<std::int64_t> height;
    /// Start delay in seconds (0 pre-roll, -1 generic mid-roll, -2 generic post-roll); any integer.
    std::optional<std::int64_t> startDelay;
    /// Placement type.
    std::optional<Placement> placement;
    /// A raw value of Linearity; any integer is accepted.
    std::optional<std::int64_t> linearity;
    /// 1 when the player allows skipping.
    std::optional<std::int64_t> skip;
    /// Only ads at least this long, in seconds, may be skippable.
    std::optional<std::int64_t> skipMin;
    /// Seconds before skipping is enabled.
    std::optional<std::int64_t> skipAfter;
    /// Sequence number of this impression among several in one request.
    std::optional<std::int64_t> sequence;
    /// Blocked creative attributes.
    std::optional<std::vector<CreativeAttribute>> blockedAttributes;
    /// Maximum extended ad duration.
    std::optional<std::int64_t> maxExtended;
    /// Minimum bit rate in kilobits per second.
    std::optional<std::int64_t> minBitrate;
    /// Maximum bit rate in kilobits per second.
    std::optional<std::int64_t> maxBitrate;
    /// 1 when letter-boxing is allowed.
    std::optional<std::int64_t> boxingAllowed;
    /// Permitted playback methods.
    std::optional<std::vector<PlaybackMethod>> playbackMethod;
    /// Playback cessation mode.
    std::optional<std::int64_t> playbackEnd;
    /// Supported delivery methods ("delivery").
    std::optional<std::vector<DeliveryMethod>> deliveryMethod;
    /// Position of the slot on the screen.
    std::optional<AdPosition> position;
    /// Companion banners.
    std::optional<std::vector<Banner>> companionAds;
    /// Supported API frameworks.
    std::optional<std::vector<ApiFramework>> apis;
    /// Supported companion types.
    std::optional<std::vector<CompanionType>> companionTypes;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("mimes", mimes);
        c("minduration", minDuration);
        c("maxduration", maxDuration);
        c("protocols", protocols);
        c("w", width);
        c("h", height);
        c("startdelay", startDelay);
        c("placement", placement);
        c("linearity", linearity);
        c("skip", skip);
        c("skipmin", skipMin);
        c("skipafter", skipAfter);
        c("sequence", sequence);
        c("battr", blockedAttributes);
        c("maxextended", maxExtended);
        c("minbitrate", minBitrate);
        c("maxbitrate", maxBitrate);
        c("boxingallowed", boxingAllowed);
        c("playbackmethod", playbackMethod);
        c("playbackend", playbackEnd);
        c("delivery", deliveryMethod);
        c("pos", position);
        c("companionad", companionAds);
        c("api", apis);
        c("companiontype", companionTypes);
    }
};

}  // namespace orbelan
