#pragma once

#include "platform/LanguageStandard.h"
#if ORBELAN_CPP20

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "platform/Export.h"

namespace orbelan {

/// A fetched image: its encoded bytes as they arrived and its size in pixels. One rule for PNG, JPEG, GIF and
/// BMP alike: bytes are an image when their header is within the size limits and
/// all of their image data decodes. What follows the image data is not read, so a missing end marker and
/// bytes appended after the image still give it, but for arithmetic-coded JPEG data, whose end only a marker
/// shows; image data cut short (bytes that end inside a JPEG's scan data, or between its scans before each
/// component has come, or before a GIF frame's last pixel; an EOI marker after any scan ends a JPEG's image data),
/// corrupt (a BMP pixel of a colour past its palette too), or going on past the size the header claims, and a
/// header of a kind not read (an RLE-compressed BMP, for one; a GIF whose graphic control extension holds other
/// than 4 bytes, or whose first frame leaves pixels to a background colour past its colour table, though browsers
/// show both), give a DecodingError that says why.
class ORBELAN_EXPORT Image {
public:
    /// Bounds on an image's size, checked from its header before any pixel is decoded.
    struct Limits {
        std::int64_t maximumWidth = 8192;
        std::int64_t maximumHeight = 8192;
        std::int64_t maximumPixels = 4096 * 4096;
    };

    /// Why bytes are not an image.
    struct DecodingError {
        /// True for bytes that are an image whose header claims more than the limits allow.
        bool overLimits = false;
        std::string description;
    };

    /// The image in bytes, when they decode as one within limits.
    static platform::Expected<Image, DecodingError> decode(std::vector<std::uint8_t> bytes, const Limits& limits);

    /// The encoded bytes.
    const std::vector<std::uint8_t>& data() const { return data_; }
    /// Width in pixels.
    std::int64_t width() const { return width_; }
    /// Height in pixels.
    std::int64_t height() const { return height_; }

private:
    Image(std::vector<std::uint8_t> data, std::int64_t width, std::int64_t height)
        : data_(std::move(data)), width_(width), height_(height) {}

    std::vector<std::uint8_t> data_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
};

}  // namespace orbelan

#endif  // ORBELAN_CPP20
