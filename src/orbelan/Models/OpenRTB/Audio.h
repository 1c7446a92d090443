#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/Banner.h"
#include "orbelan/Models/OpenRTB/OpenRTBEnums.h"

namespace orbelan {

/// The OpenRTB 2.5 audio object of an impression.
struct Audio {
    /// OpenRTB Feed Types.
    enum class FeedType : int { musicService = 1, broadcast = 2, podcast = 3 };
    friend constexpr bool isKnown(FeedType v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 3; }

    /// OpenRTB Volume Normalization Modes, numbered from 0.
    enum class VolumeMode : int { none = 0, average = 1, peak = 2, loudness = 3, custom = 4 };
    friend constexpr bool isKnown(VolumeMode v) { return static_cast<int>(v) >= 0 && static_cast<int>(v) <= 4; }

    /// Supported content types ("mimes"); required, fixed when the object is built.
    std::vector<std::string> mines;
    /// Minimum ad duration in seconds.
    std::optional<std::int64_t> minDuration;
    /// Maximum ad duration in seconds.
    std::optional<std::int64_t> maxDuration;
    /// Supported response protocols; required.
    std::vector<VideoProtocol> protocols;
    /// Start delay, one of the cases of VideoStartDelay.
    std::optional<VideoStartDelay> startDelay;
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
    /// Supported delivery methods ("delivery").
    std::optional<std::vector<DeliveryMethod>> deliveryMethod;
    /// Companion banners.
    std::optional<std::vector<Banner>> companionAds;
    /// Supported API frameworks.
    std::optional<std::vector<ApiFramework>> apis;
    /// Supported companion types.
    std::optional<std::vector<CompanionType>> companionTypes;
    /// Maximum number of ads in one dynamic audio ad pod ("maxseq").
    std::optional<std::int64_t> maxSequence;
    /// Type of audio feed.
    std::optional<FeedType> feed;
    /// 1 when the ad is stitched with the audio content.
    std::optional<std::int64_t> stitched;
    /// Volume normalisation mode ("nvol").
    std::optional<VolumeMode> volumeMode;
    /// Extension, carried as one JSON string.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder.
    template <class C>
    void code(C& c) {
        c("mimes", mines);
        c("minduration", minDuration);
        c("maxduration", maxDuration);
        c("protocols", protocols);
        c("startdelay", startDelay);
        c("sequence", sequence);
        c("battr", blockedAttributes);
        c("maxextended", maxExtended);
        c("minbitrate", minBitrate);
        c("maxbitrate", maxBitrate);
        c("delivery", deliveryMethod);
        c("companionad", companionAds);
        c("api", apis);
        c("companiontype", companionTypes);
        c("maxseq", maxSequence);
        c("feed", feed);
        c("stitched", stitched);
        c("nvol", volumeMode);
        c("ext", ext);
    }
};

}  // namespace orbelan
