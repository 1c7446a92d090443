#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/Export.h"

namespace orbelan {

/// The kind of creative an ad request asks for; its raw text is the inventory format it matches.
enum class AdType {
    banner,
    video,
    nativeAds,
};

/// "banner", "video" or "native-ads".
ORBELAN_EXPORT std::string_view toRaw(AdType type);
/// The type whose raw text equals raw exactly, or nothing.
ORBELAN_EXPORT std::optional<AdType> fromRaw(std::type_identity<AdType>, std::string_view raw);
/// The type whose raw text equals raw exactly, or nothing.
ORBELAN_EXPORT std::optional<AdType> adTypeFromRaw(std::string_view raw);

}  // namespace orbelan

#endif  // ORBELAN_CPP20
