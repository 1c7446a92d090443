#include "platform/ui/Image.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

// fromData reads the header facts alone (stb decodes no pixels for stbi_info); decodesInFull decodes.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace orbelan::platform {
namespace {

// Hands the decoder the bytes in order and notes whether it asked for any past their end: stb reads a
// zero for each missing byte, so a cut GIF or BMP would otherwise decode as if it were whole.
struct ImageByteReader {
    std::string_view bytes;
    std::size_t position = 0;
    bool pastEnd = false;

    static int read(void* user, char* data, int size) {
        auto& reader = *static_cast<ImageByteReader*>(user);
        const std::size_t left = reader.bytes.size() - reader.position;
        if (left == 0) {
            reader.pastEnd = true;
            return 0;
        }
        const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(size, 0)));
        std::memcpy(data, reader.bytes.data() + reader.position, count);
        reader.position += count;
        return static_cast<int>(count);
    }
    static void skip(void* user, int count) {
        auto& reader = *static_cast<ImageByteReader*>(user);
        if (count < 0) {
            reader.position -= std::min(reader.position, static_cast<std::size_t>(-static_cast<long long>(count)));
            return;
        }
        const std::size_t left = reader.bytes.size() - reader.position;
        if (static_cast<std::size_t>(count) > left) reader.pastEnd = true;
        reader.position += std::min(left, static_cast<std::size_t>(count));
    }
    static int atEnd(void* user) {
        const auto& reader = *static_cast<ImageByteReader*>(user);
        return reader.position >= reader.bytes.size() ? 1 : 0;
    }
};

std::uint32_t bigEndianAt(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// A PNG is its signature, then chunks of a 4-byte length, a 4-byte type, the data and a 4-byte CRC; the
// image ends after the CRC of its IEND chunk.
std::optional<std::size_t> pngChunksEnd(std::string_view bytes) {
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.substr(0, kSignature.size()) != kSignature) return std::nullopt;
    std::size_t position = kSignature.size();
    while (bytes.size() - position >= 12) {
        const std::size_t length = bigEndianAt(bytes, position, 4);
        // Subtracting from what is left keeps a length near 4 GB from wrapping the sum.
        if (length > bytes.size() - position - 12) return std::nullopt;
        const bool last = bytes.substr(position + 4, 4) == "IEND";
        position += 12 + length;
        if (last) return position;
    }
    return std::nullopt;
}

// A JPEG is SOI, then marker segments (0xFF, the marker, and for most a 2-byte length that counts itself)
// up to EOI. Each scan (SOS) is followed by entropy-coded data in which 0xFF is only a marker when the
// next byte is neither 0x00 (a stuffed 0xFF) nor a restart marker; a progressive file has several scans.
// A thumbnail's own SOI and EOI inside an APP1 segment are passed over with the segment's length.
std::optional<std::size_t> jpegSegmentsEnd(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto isRestart = [](unsigned char marker) { return marker >= 0xd0 && marker <= 0xd7; };
    if (bytes.size() < 2 || at(0) != 0xff || at(1) != 0xd8) return std::nullopt;
    std::size_t position = 2;
    for (;;) {
        if (position >= bytes.size() || at(position) != 0xff) return std::nullopt;
        while (position < bytes.size() && at(position) == 0xff) ++position;  // fill bytes before a marker
        if (position >= bytes.size()) return std::nullopt;
        const unsigned char marker = at(position++);
        if (marker == 0xd9) return position;                        // EOI
        if (marker == 0x01 || isRestart(marker)) continue;          // TEM and RSTn stand alone
        if (marker == 0x00 || marker == 0xd8) return std::nullopt;  // no marker, or a second SOI
        if (bytes.size() - position < 2) return std::nullopt;
        const std::size_t length = bigEndianAt(bytes, position, 2);
        if (length < 2 || length > bytes.size() - position) return std::nullopt;
        position += length;
        if (marker != 0xda) continue;
        // Entropy-coded data runs to the next 0xFF that begins a marker.
        for (;;) {
            position = bytes.find('\xff', position);
            if (position == std::string_view::npos || position + 1 >= bytes.size()) return std::nullopt;
            const unsigned char next = at(position + 1);
            if (next == 0x00 || isRestart(next)) {
                position += 2;
            } else if (next == 0xff) {
                ++position;
            } else {
                break;
            }
        }
    }
}

}  // namespace

std::optional<Image> Image::fromData(std::string bytes, double scale) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX) || !(scale > 0)) return std::nullopt;
    int width = 0;
    int height = 0;
    int components = 0;
    if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width,
                              &height, &components) != 1 ||
        width <= 0 || height <= 0) {
        return std::nullopt;
    }
    Image image;
    image.size = {width / scale, height / scale};
    image.scale = scale;
    image.data = std::make_shared<const std::string>(std::move(bytes));
    return image;
}

bool Image::decodesInFull(std::string_view bytes) {
    if (bytes.empty()) return false;
    ImageByteReader reader{bytes};
    const stbi_io_callbacks callbacks{&ImageByteReader::read, &ImageByteReader::skip, &ImageByteReader::atEnd};
    int width = 0;
    int height = 0;
    int components = 0;
    stbi_uc* pixels = stbi_load_from_callbacks(&callbacks, &reader, &width, &height, &components, 0);
    const bool decoded = pixels != nullptr;
    stbi_image_free(pixels);
    return decoded && !reader.pastEnd;
}

std::optional<std::size_t> Image::encodedEnd(std::string_view bytes) {
    if (auto end = pngChunksEnd(bytes)) return end;
    // GIF and BMP have none: the decoder reads a GIF's first frame only, so the end of its last frame is
    // not known without reading every frame, and a BMP's stated file size is often zero or wrong.
    return jpegSegmentsEnd(bytes);
}

}  // namespace orbelan::platform
