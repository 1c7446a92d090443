#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

// The free-standing OpenRTB 2.5 integer enumerations shared by the request and response objects.
// Each travels as its raw integer; an enumeration declares isKnown() beside it so that decoding
// refuses numbers that are no case.

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace orbelan {

/// An enumeration whose cases carry integer raw values and which declares isKnown() for them.
template <class E>
concept RawIntegerEnum = std::is_enum_v<E> && requires(E value) {
    { isKnown(value) } -> std::same_as<bool>;
};

/// The raw value of a case.
template <RawIntegerEnum E>
constexpr std::int64_t toRaw(E value) {
    return static_cast<std::int64_t>(value);
}

/// The case whose raw value is raw, or nothing when no case has it.
template <RawIntegerEnum E>
constexpr std::optional<E> fromRaw(std::type_identity<E>, std::int64_t raw) {
    using Underlying = std::underlying_type_t<E>;
    if (raw < std::numeric_limits<Underlying>::min() || raw > std::numeric_limits<Underlying>::max()) {
        return std::nullopt;
    }
    const auto value = static_cast<E>(raw);
    if (!isKnown(value)) return std::nullopt;
    return value;
}

/// Shorthand for fromRaw(std::type_identity<E>{}, raw).
template <RawIntegerEnum E>
constexpr std::optional<E> enumFromRaw(std::int64_t raw) {
    return fromRaw(std::type_identity<E>{}, raw);
}

/// OpenRTB Content Delivery Methods.
enum class DeliveryMethod : int { streaming = 1, progressive = 2, download = 3 };
constexpr bool isKnown(DeliveryMethod v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 3; }

/// OpenRTB Playback Methods.
enum class PlaybackMethod : int {
    pageLoadSoundOn = 1,
    pageLoadSoundOff = 2,
    onClickSoundOn = 3,
    mouseOverSoundOn = 4,
    enterViewportSoundOn = 5,
    enterViewportSoundOff = 6,
};
constexpr bool isKnown(PlaybackMethod v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 6; }

/// OpenRTB Expandable Direction.
enum class ExpandableDirection : int { left = 1, right = 2, up = 3, down = 4, fullscreen = 5 };
constexpr bool isKnown(ExpandableDirection v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 5; }

/// OpenRTB Companion Types; `static_` is the static-resource case (`static` is a C++ keyword).
enum class CompanionType : int { static_ = 1, html = 2, iframe = 3 };
constexpr bool isKnown(CompanionType v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 3; }

/// OpenRTB Start Delay: the only enumeration with negative raw values and a gap.
enum class VideoStartDelay : int { preRoll = 0, genericMidRoll = -1, genericPostRoll = -2, midRoll = 4 };
constexpr bool isKnown(VideoStartDelay v) {
    const int raw = static_cast<int>(v);
    return (raw >= -2 && raw <= 0) || raw == 4;
}

/// OpenRTB Creative Attributes (case names as the kit has always spelt them).
enum class CreativeAttribute : int {
    audioADAutoPlay = 1,
    audioADUserInitiated = 2,
    expandableAutomatic = 3,
    expandableUserClicked = 4,
    expandaableUserRollOver = 5,
    videoADInBannerAutoPlay = 6,
    videoADInBannerUserInitiated = 7,
    pop = 8,
    provocativeOrSuggestiveImagery = 9,
    animation = 10,
    surveys = 11,
    textOnly = 12,
    userInteractive = 13,
    alertStyle = 14,
    hasAudioOnOffButton = 15,
    provideSkipButton = 16,
    adobeFlash = 17,
};
constexpr bool isKnown(CreativeAttribute v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 17; }

/// OpenRTB API Frameworks.
enum class ApiFramework : int { vpaid1 = 1, vpaid2 = 2, mraid1 = 3, ormma = 4, mraid2 = 5, mraid3 = 6 };
constexpr bool isKnown(ApiFramework v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 6; }

/// OpenRTB Protocols.
enum class VideoProtocol : int {
    vast1 = 1,
    vast2 = 2,
    vast3 = 3,
    vast1Wrapper = 4,
    vast2Wrapper = 5,
    vast3Wrapper = 6,
    vast4 = 7,
    vast4Wrapper = 8,
    daast1 = 9,
    daast1Wrapper = 10,
};
constexpr bool isKnown(VideoProtocol v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 10; }

/// IQG Media Ratings.
enum class MediaRating : int { all = 1, over12 = 2, mature = 3 };
constexpr bool isKnown(MediaRating v) { return static_cast<int>(v) >= 1 && static_cast<int>(v) <= 3; }

/// OpenRTB Ad Position, numbered from 0.
enum class AdPosition : int {
    unknown = 0,
    aboveTheFold = 1,
    visibleInitially = 2,
    belowTheFold = 3,
    header = 4,
    footer = 5,
    sidebar = 6,
    fullscreen = 7,
};
constexpr bool isKnown(AdPosition v) { return static_cast<int>(v) >= 0 && static_cast<int>(v) <= 7; }

/// The banner object's companion rendering mode, numbered from 0.
enum class VideoCompanion : int { concurrent = 0, endCard = 1 };
constexpr bool isKnown(VideoCompanion v) { return static_cast<int>(v) >= 0 && static_cast<int>(v) <= 1; }

}  // namespace orbelan

#endif  // ORBELAN_CPP20
