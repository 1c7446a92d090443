#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orbelan/Core/Result.h"

namespace orbelan {

/// The kit's write keys as the host's info dictionary holds them, read by start-up and by the video-indexing
/// calls that take no configuration.
struct InfoPlistConfig {
    /// The info-dictionary entry that holds the configuration: a dictionary whose values are all texts.
    static constexpr std::string_view kDictionaryKey = "OrbelanSDKConfig";
    /// The key of the analytics write key in that dictionary.
    static constexpr std::string_view kWriteKey = "writeKey";
    /// The key of the ad network's write key in that dictionary.
    static constexpr std::string_view kAdNetworkWriteKey = "writeKeyForAdNetwork";

    /// The stop of a start-up that finds no usable configuration.
    static constexpr std::string_view kInvalidMessage =
        "[OrbelanUniversalSDK] The Orbelan SDK was initialized incorrectly. Clients should follow the instructions "
        "to add a valid Write Key inside the Info.plist. ";
    /// The stop of a video-indexing call that finds none.
    static constexpr std::string_view kInvalidBeforeMessage =
        "[OrbelanUniversalSDK] The Orbelan SDK was initialized incorrectly. Clients should follow the instructions "
        "to add a valid Write Key inside the Info.plist before ";

    std::string writeKey;
    std::optional<std::string> writeKeyForAdNetwork;

    /// The keys of the main bundle's info dictionary; fails with processDiscarded when the entry is missing,
    /// holds a value that is not text, or lacks "writeKey".
    static Result<InfoPlistConfig> load();
    /// The same; on failure, whyNot (when given) receives which check failed, for the host's eyes.
    static Result<InfoPlistConfig> load(std::string* whyNot);
};

}  // namespace orbelan
