/*
 * Maps each ad type to its raw text and back; the reverse lookup compares against toRaw, so the
 * switch is the one place that holds the texts.
 */
#include "orbelan/Ads/AdType.h"

namespace orbelan {

std::string_view toRaw(AdType type) {
    switch (type) {
        case AdType::banner: return "banner";
        case AdType::video: return "video";
        case AdType::nativeAds: return "native-ads";
    }
    return "banner";
}

std::optional<AdType> fromRaw(std::type_identity<AdType>, std::string_view raw) {
    // A new type must join this list too, or its text is never recognised.
    for (AdType type : {AdType::banner, AdType::video, AdType::nativeAds}) {
        if (toRaw(type) == raw) return type;
    }
    return std::nullopt;
}

std::optional<AdType> adTypeFromRaw(std::string_view raw) { return fromRaw(std::type_identity<AdType>{}, raw); }

}  // namespace orbelan
