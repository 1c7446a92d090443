#pragma once

// The readers of each image format, for Image.cpp; internal to the platform.
// PNG and JPEG are read with libpng and libjpeg-turbo, which report image data that is cut short or too
// long; GIF and BMP, whose decoders stop at the size their headers claim, with stb. PNG, JPEG and GIF headers
// are read by the decoder that decodes them; a BMP's by the kit, which reads every field of it that stb acts
// on before stb sees a byte. stb is built with its GIF and BMP readers alone, so no other of its readers
// sees a byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Expected.h"

namespace orbelan::platform {

/// Why every reader fails bytes that end before the image data do.
inline constexpr const char* kImageCutShort = "the image data is cut short";

/// A header's facts: the size in pixels it claims.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// The count bytes at at, most significant first; the caller has checked that they are there.
inline std::uint32_t bigEndianAt(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

/// A PNG's size from its chunks up to the image data, or why libpng refused them.
Expected<PixelSize, std::string> pngHeaderSize(std::string_view bytes);
/// A PNG's size once libpng has decoded every row, or why the decode failed.
Expected<PixelSize, std::string> pngDecodedSize(std::string_view bytes);
/// Just past a PNG's IEND chunk, found by walking its chunks; none where the walk fails.
std::optional<std::size_t> pngChunksEnd(std::string_view bytes);

/// A JPEG's size from its marker segments up to the first scan, or why libjpeg refused them.
Expected<PixelSize, std::string> jpegHeaderSize(std::string_view bytes);
/// A JPEG's size once libjpeg has decoded every scanline, or why the decode failed.
Expected<PixelSize, std::string> jpegDecodedSize(std::string_view bytes);
/// Just past a JPEG's EOI marker, found by walking its marker segments; none where the walk fails.
std::optional<std::size_t> jpegSegmentsEnd(std::string_view bytes);

/// A GIF's size from its header as stb reads it, or why it was refused.
Expected<PixelSize, std::string> gifHeaderSize(std::string_view bytes);
/// A GIF's size once stb has decoded its first frame, or why the bytes fall short or the decode failed.
Expected<PixelSize, std::string> gifDecodedSize(std::string_view bytes);
/// A BMP's size from its headers, or why a field of them is not read.
Expected<PixelSize, std::string> bmpHeaderSize(std::string_view bytes);
/// A BMP's size once stb has decoded it, or why the bytes fall short or the decode failed.
Expected<PixelSize, std::string> bmpDecodedSize(std::string_view bytes);

/// Decoded pixels: components bytes each (3 for RGB, 4 for RGBA), row by row from the top.
struct DecodedPixels {
    PixelSize size;
    int components = 0;
    std::string bytes;
};
/// A BMP's pixels as bmpDecodedSize decodes them, or why it fails; what tests compare.
Expected<DecodedPixels, std::string> bmpDecodedPixels(std::string_view bytes);

}  // namespace orbelan::platform
