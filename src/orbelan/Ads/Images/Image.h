#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "platform/Export.h"

namespace orbelan {

/// A fetched image: its encoded bytes as they arrived and its size in pixels. Made only from bytes that
/// decode in full as a PNG, JPEG, GIF or BMP image within the size limits, and, for a PNG or JPEG, go on
/// past the image's end by 1 KB at most.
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
