#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/ui/ImageReaders.h"

// GIF and BMP, whose decoders stop at the size their headers claim, are read with stb, built with its GIF
// and BMP readers alone, so no other of its readers sees a byte.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace orbelan::platform {
namespace {

// Hands stb the bytes in order and notes whether it asked for any past their end: stb reads a zero for
// each missing byte, so a cut GIF or BMP would otherwise decode as if it were whole.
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

std::uint32_t littleEndianAt(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// stb's reason for its last failure on this thread. Some of its failures set none, or leave an earlier
// one (its GIF reader blanks the reason as it starts), so it is cleared before each call and a failure
// without one gets a reason of its own.
void clearStbFailure() { stbi__g_failure_reason = nullptr; }
std::string stbFailure() {
    const char* reason = stbi_failure_reason();
    return reason && *reason ? reason : "the image data is corrupt";
}

// Runs stb over bytes: its read of the header alone, or its decode of the image (a GIF's first frame); the
// size, or why it failed.
Expected<PixelSize, std::string> readWithStb(std::string_view bytes, bool decode) {
    ImageByteReader reader{bytes};
    const stbi_io_callbacks callbacks{&ImageByteReader::read, &ImageByteReader::skip, &ImageByteReader::atEnd};
    int width = 0;
    int height = 0;
    int components = 0;
    clearStbFailure();
    bool done = false;
    if (decode) {
        stbi_uc* pixels = stbi_load_from_callbacks(&callbacks, &reader, &width, &height, &components, 0);
        done = pixels != nullptr;
        stbi_image_free(pixels);
    } else {
        done = stbi_info_from_callbacks(&callbacks, &reader, &width, &height, &components) == 1;
    }
    if (reader.pastEnd) return Unexpected(std::string(kImageCutShort));
    if (!done) return Unexpected(stbFailure());
    // The header of a BMP stored top-down gives a negative height, which stb's header read passes on.
    const auto magnitude = [](int value) { return static_cast<std::uint32_t>(std::abs(std::int64_t(value))); };
    return PixelSize{magnitude(width), magnitude(height)};
}

// stb makes the whole image before it reads a pixel, so a header alone would buy the memory it claims. An
// uncompressed BMP's pixel data have a known size, rows of whole 4-byte words from the offset its file
// header gives, so a body that holds less fails first. So does an offset inside the headers: below 16 bits
// stb takes the palette's size from it and, where that comes out negative, decodes from a palette it never
// read. RLE and other compressions are left to stb, which refuses them.
std::optional<std::string> bmpPixelDataFailure(std::string_view bytes) {
    constexpr std::size_t kFileHeader = 14;
    if (bytes.size() < kFileHeader + 4) return kImageCutShort;
    const std::uint32_t offset = littleEndianAt(bytes, 10, 4);
    const std::uint32_t headerSize = littleEndianAt(bytes, kFileHeader, 4);
    // The 12-byte OS/2 header has 16-bit sizes; the others (those stb reads) 32-bit ones, and a negative
    // height for rows stored top-down.
    const bool os2 = headerSize == 12;
    if (!os2 && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124) return std::nullopt;
    if (bytes.size() < kFileHeader + (os2 ? 12 : 20)) return kImageCutShort;
    const std::uint64_t width = littleEndianAt(bytes, 18, os2 ? 2 : 4);
    const std::int64_t height =
        os2 ? std::int64_t(littleEndianAt(bytes, 20, 2)) : std::int64_t(std::int32_t(littleEndianAt(bytes, 22, 4)));
    const std::uint32_t bitsPerPixel = littleEndianAt(bytes, os2 ? 24 : 28, 2);
    const std::uint32_t compression = os2 ? 0 : littleEndianAt(bytes, 30, 4);
    constexpr std::uint32_t kRgb = 0;
    constexpr std::uint32_t kBitFields = 3;
    if (compression != kRgb && compression != kBitFields) return std::nullopt;
    // The masks of bit fields follow the 40- and 56-byte headers.
    const std::uint64_t masks = compression == kBitFields && (headerSize == 40 || headerSize == 56) ? 12 : 0;
    const std::uint64_t headersEnd = kFileHeader + headerSize + masks;
    if (offset < headersEnd) {
        return "the pixel data begin at byte " + std::to_string(offset) + ", inside the headers, which end at byte " +
               std::to_string(headersEnd);
    }
    const std::uint64_t rowSize = (width * bitsPerPixel + 31) / 32 * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    // The bytes hold every row when the rows fit in what follows the offset (asked so, nothing overflows).
    if (offset <= bytes.size() && (rows == 0 || rowSize <= (bytes.size() - offset) / rows)) return std::nullopt;
    return std::string(kImageCutShort) + ": its header claims " + std::to_string(rows) + " rows of " +
           std::to_string(rowSize) + " bytes from byte " + std::to_string(offset) + ", and the image ends at byte " +
           std::to_string(bytes.size());
}

// stb makes the whole screen of a GIF before it reads the first frame, so the blocks are walked to the end
// of the first frame's image data first: a GIF whose bytes end before it, or that has none, fails before
// anything is made. The walk checks that the data are there, not what they hold.
std::optional<std::string> gifFirstFrameShortfall(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // A colour table's size, from the flags of the screen or of a frame.
    const auto colourTable = [](unsigned char flags) -> std::size_t {
        return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0;
    };
    constexpr std::size_t kScreenEnd = 13;  // signature, version and the logical screen
    if (bytes.size() < kScreenEnd) return kImageCutShort;
    std::size_t position = kScreenEnd + colourTable(at(10));
    // Sub-blocks: a length byte and that many bytes, up to a length of zero; false when the bytes end first.
    const auto passSubBlocks = [&] {
        while (position < bytes.size()) {
            const unsigned char length = at(position++);
            if (length == 0) return true;
            position += length;
        }
        return false;
    };
    while (position < bytes.size()) {
        const unsigned char block = at(position++);
        if (block == 0x3b) return std::string("the GIF has no image frame");  // the trailer
        if (block == 0x21) {  // an extension: its label, then sub-blocks
            ++position;
            if (!passSubBlocks()) break;
            continue;
        }
        if (block != 0x2c) return "the GIF has a block of unknown type " + std::to_string(block);
        // An image: its descriptor, its colour table, the LZW code size, then its data in sub-blocks.
        constexpr std::size_t kDescriptor = 9;
        if (bytes.size() - position < kDescriptor) break;
        position += kDescriptor + colourTable(at(position + kDescriptor - 1)) + 1;
        if (position > bytes.size() || !passSubBlocks()) break;
        return std::nullopt;
    }
    return kImageCutShort;
}

}  // namespace

Expected<PixelSize, std::string> stbHeaderSize(std::string_view bytes) { return readWithStb(bytes, false); }

Expected<PixelSize, std::string> gifDecodedSize(std::string_view bytes) {
    if (auto shortfall = gifFirstFrameShortfall(bytes)) return Unexpected(std::move(*shortfall));
    return readWithStb(bytes, true);
}

Expected<PixelSize, std::string> bmpDecodedSize(std::string_view bytes) {
    if (auto failure = bmpPixelDataFailure(bytes)) return Unexpected(std::move(*failure));
    return readWithStb(bytes, true);
}

}  // namespace orbelan::platform
