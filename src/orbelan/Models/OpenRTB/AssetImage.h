#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orbelan/Models/OpenRTB/OpenRTBEnums.h"

namespace orbelan::AssetImage {

/// Kind of a requested image; Native 1.2 has no case 2 here.
enum class ImageType : int {
    icon = 1,
    main = 3,
};

/// Whether value is one of the declared image kinds (raw values: orbelan::toRaw / enumFromRaw).
constexpr bool isKnown(ImageType value) { return value == ImageType::icon || value == ImageType::main; }

/// A requested image asset of a native request; encoded only, argument-free it has every field absent.
struct Request {
    /// Kind of image.
    std::optional<ImageType> type;
    /// Width in pixels.
    std::optional<std::int64_t> width;
    /// Minimum width in pixels.
    std::optional<std::int64_t> minWidth;
    /// Height in pixels.
    std::optional<std::int64_t> height;
    /// Minimum height in pixels.
    std::optional<std::int64_t> minHeight;
    /// Accepted image content types.
    std::optional<std::vector<std::string>> mimes;
    /// Extension, as text.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder; encoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isEncoding, "AssetImage::Request is never decoded");
        c("type", type);
        c("w", width);
        c("wmin", minWidth);
        c("h", height);
        c("hmin", minHeight);
        c("mimes", mimes);
        c("ext", ext);
    }
};

/// A returned image asset of a native response; decoded only.
struct Response {
    /// URL of the image.
    std::string url;
    /// Kind of image as a plain integer; any integer is accepted.
    std::optional<std::int64_t> type;
    /// Width in pixels.
    std::optional<std::int64_t> width;
    /// Height in pixels.
    std::optional<std::int64_t> height;
    /// Extension, as text.
    std::optional<std::string> ext;

    /// Lists the coding keys for the JSON coder; decoded only.
    template <class C>
    void code(C& c) {
        static_assert(C::isDecoding, "AssetImage::Response is never encoded");
        c("url", url);
        c("type", type);
        c("w", width);
        c("h", height);
        c("ext", ext);
    }
};

}  // namespace orbelan::AssetImage

#endif  // ORBELAN_CPP20
