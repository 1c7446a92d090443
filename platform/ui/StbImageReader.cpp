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

// What stb reads of bytes.
enum class StbRead { header, image, firstGifFrame };

// A GIF's first frame as stb decoded it.
struct GifFrameRead {
    bool done = false;
    bool whole = false;  // its drawing reached the frame's last pixel
    int width = 0;
    int height = 0;
};

// Decodes a GIF's first frame as stb's image read does, noting how far the drawing came: stb ends a frame
// where its image data do and leaves the rest as the background.
GifFrameRead decodeFirstGifFrame(stbi__context& context) {
    stbi__gif gif;
    std::memset(&gif, 0, sizeof gif);
    int components = 0;
    const stbi_uc* frame = stbi__gif_load_next(&context, &gif, &components, 0, nullptr);
    // A trailer before any frame gives the context itself back.
    const bool done = frame != nullptr && frame != reinterpret_cast<const stbi_uc*>(&context);
    const GifFrameRead read{done, gif.cur_y >= gif.max_y, gif.w, gif.h};
    STBI_FREE(gif.out);
    STBI_FREE(gif.history);
    STBI_FREE(gif.background);
    return read;
}

// Runs stb over bytes: its read of the header alone, or its decode of the image (a GIF's first frame); the
// size, or why it failed.
Expected<PixelSize, std::string> readWithStb(std::string_view bytes, StbRead read) {
    ImageByteReader reader{bytes};
    stbi_io_callbacks callbacks{&ImageByteReader::read, &ImageByteReader::skip, &ImageByteReader::atEnd};
    int width = 0;
    int height = 0;
    int components = 0;
    clearStbFailure();
    bool done = false;
    bool whole = true;
    switch (read) {
        case StbRead::header:
            done = stbi_info_from_callbacks(&callbacks, &reader, &width, &height, &components) == 1;
            break;
        case StbRead::image: {
            stbi_uc* pixels = stbi_load_from_callbacks(&callbacks, &reader, &width, &height, &components, 0);
            done = pixels != nullptr;
            stbi_image_free(pixels);
            break;
        }
        case StbRead::firstGifFrame: {
            stbi__context context;
            stbi__start_callbacks(&context, &callbacks, &reader);
            const GifFrameRead frame = decodeFirstGifFrame(context);
            done = frame.done;
            whole = frame.whole;
            width = frame.width;
            height = frame.height;
            break;
        }
    }
    if (reader.pastEnd) return Unexpected(std::string(kImageCutShort));
    if (!done) return Unexpected(stbFailure());
    if (!whole) return Unexpected(std::string(kImageCutShort) + ": the frame's image data end before its last pixel");
    // The header of a BMP stored top-down gives a negative height, which stb's header read passes on.
    const auto magnitude = [](int value) { return static_cast<std::uint32_t>(std::abs(std::int64_t(value))); };
    return PixelSize{magnitude(width), magnitude(height)};
}

// A BMP's layout, from its headers as stb reads them.
struct BmpLayout {
    bool os2 = false;  // the 12-byte OS/2 header, with 16-bit sizes and 3-byte palette entries
    std::uint64_t width = 0;
    std::uint64_t rows = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t offset = 0;          // where the pixel data begin
    std::uint64_t headersEnd = 0;      // past the headers and a bit field's masks
    std::uint64_t rowSize = 0;         // a row's bytes, padded to whole 4-byte words
    std::uint64_t paletteColours = 0;  // the whole entries between the headers and the pixel data

    // Below 16 bits each pixel is an index into the palette.
    bool indexed() const { return bitsPerPixel < 16; }
};

// The layout of an uncompressed or bit-field BMP; none for other compressions and header sizes, and where
// the bytes end within the headers, all of which stb refuses.
std::optional<BmpLayout> bmpLayoutOf(std::string_view bytes) {
    constexpr std::size_t kFileHeader = 14;
    if (bytes.size() < kFileHeader + 4) return std::nullopt;
    BmpLayout layout;
    layout.offset = littleEndianAt(bytes, 10, 4);
    const std::uint32_t headerSize = littleEndianAt(bytes, kFileHeader, 4);
    // The 12-byte OS/2 header has 16-bit sizes; the others (those stb reads) 32-bit ones, and a negative
    // height for rows stored top-down.
    layout.os2 = headerSize == 12;
    if (!layout.os2 && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124) {
        return std::nullopt;
    }
    if (bytes.size() < kFileHeader + (layout.os2 ? 12 : 20)) return std::nullopt;
    layout.width = littleEndianAt(bytes, 18, layout.os2 ? 2 : 4);
    const std::int64_t height = layout.os2 ? std::int64_t(littleEndianAt(bytes, 20, 2))
                                           : std::int64_t(std::int32_t(littleEndianAt(bytes, 22, 4)));
    layout.rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    layout.bitsPerPixel = littleEndianAt(bytes, layout.os2 ? 24 : 28, 2);
    const std::uint32_t compression = layout.os2 ? 0 : littleEndianAt(bytes, 30, 4);
    constexpr std::uint32_t kRgb = 0;
    constexpr std::uint32_t kBitFields = 3;
    if (compression != kRgb && compression != kBitFields) return std::nullopt;
    // The masks of bit fields follow the 40- and 56-byte headers.
    const std::uint64_t masks = compression == kBitFields && (headerSize == 40 || headerSize == 56) ? 12 : 0;
    layout.headersEnd = kFileHeader + headerSize + masks;
    layout.rowSize = (layout.width * layout.bitsPerPixel + 31) / 32 * 4;
    if (layout.offset >= layout.headersEnd) {
        layout.paletteColours = (layout.offset - layout.headersEnd) / (layout.os2 ? 3 : 4);
    }
    return layout;
}

// The first palette index in the pixel data at or past the palette's end, or none; rows as stb reads them,
// the bits that pad a row being no pixels. The caller has checked that every row is there.
std::optional<std::uint32_t> indexPastPalette(std::string_view bytes, const BmpLayout& layout) {
    const std::uint32_t bits = layout.bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8) return std::nullopt;  // stb refuses other sizes
    if (layout.paletteColours >= (1u << bits)) return std::nullopt;
    for (std::uint64_t row = 0; row < layout.rows; ++row) {
        const std::uint64_t start = layout.offset + row * layout.rowSize;
        for (std::uint64_t x = 0; x < layout.width; ++x) {
            const auto byte = static_cast<unsigned char>(bytes[start + x * bits / 8]);
            const std::uint32_t index = (byte >> (8 - bits - x * bits % 8)) & ((1u << bits) - 1);
            if (index >= layout.paletteColours) return index;
        }
    }
    return std::nullopt;
}

// stb makes the whole image before it reads a pixel, so a header alone would buy the memory it claims. An
// uncompressed BMP's pixel data have a known size, rows of whole 4-byte words from the offset its file
// header gives, so a body that holds less fails first. So does an offset inside the headers. Below 16 bits,
// stb takes the palette as the whole entries from the headers' end to the offset and leaves the rest of its
// 256 colours as its stack held them, so a BMP without a palette, or whose pixels use a colour past it,
// fails too. RLE and other compressions are left to stb, which refuses them.
std::optional<std::string> bmpPixelDataFailure(std::string_view bytes, const BmpLayout& layout) {
    if (layout.offset < layout.headersEnd) {
        return "the pixel data begin at byte " + std::to_string(layout.offset) +
               ", inside the headers, which end at byte " + std::to_string(layout.headersEnd);
    }
    // The bytes hold every row when the rows fit in what follows the offset (asked so, nothing overflows).
    if (layout.offset > bytes.size() ||
        (layout.rows != 0 && layout.rowSize > (bytes.size() - layout.offset) / layout.rows)) {
        return std::string(kImageCutShort) + ": its header claims " + std::to_string(layout.rows) + " rows of " +
               std::to_string(layout.rowSize) + " bytes from byte " + std::to_string(layout.offset) +
               ", and the image ends at byte " + std::to_string(bytes.size());
    }
    if (!layout.indexed()) return std::nullopt;
    if (layout.paletteColours == 0) {
        return "the BMP has no palette for its " + std::to_string(layout.bitsPerPixel) +
               "-bit pixels: its pixel data "
               "begin at byte " +
               std::to_string(layout.offset) + ", and its headers end at byte " + std::to_string(layout.headersEnd);
    }
    if (auto index = indexPastPalette(bytes, layout)) {
        return "the BMP's pixels use colour " + std::to_string(*index) + ", and its palette ends at colour " +
               std::to_string(layout.paletteColours - 1);
    }
    return std::nullopt;
}

// stb reads an OS/2 palette as 4 entries shorter than the bytes before the pixel data hold (it counts the
// headers as 24 bytes where they take 12), so the bytes it is given have 12 more before the pixel data, and
// an offset 12 bytes on: it reads every entry, then passes over those 12 bytes.
std::string withWholeOs2Palette(std::string_view bytes, const BmpLayout& layout) {
    constexpr std::uint32_t kMiscounted = 12;
    const std::size_t paletteEnd = layout.headersEnd + layout.paletteColours * 3;
    std::string adjusted(bytes.substr(0, paletteEnd));
    const std::uint32_t offset = layout.offset + kMiscounted;
    for (int i = 0; i < 4; ++i) adjusted[10 + i] = static_cast<char>((offset >> (8 * i)) & 0xff);
    adjusted.append(kMiscounted, '\0');
    adjusted.append(bytes.substr(paletteEnd));
    return adjusted;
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

Expected<PixelSize, std::string> stbHeaderSize(std::string_view bytes) { return readWithStb(bytes, StbRead::header); }

Expected<PixelSize, std::string> gifDecodedSize(std::string_view bytes) {
    if (auto shortfall = gifFirstFrameShortfall(bytes)) return Unexpected(std::move(*shortfall));
    return readWithStb(bytes, StbRead::firstGifFrame);
}

Expected<PixelSize, std::string> bmpDecodedSize(std::string_view bytes) {
    const auto layout = bmpLayoutOf(bytes);
    if (!layout) return readWithStb(bytes, StbRead::image);
    if (auto failure = bmpPixelDataFailure(bytes, *layout)) return Unexpected(std::move(*failure));
    if (layout->os2 && layout->indexed()) return readWithStb(withWholeOs2Palette(bytes, *layout), StbRead::image);
    return readWithStb(bytes, StbRead::image);
}

}  // namespace orbelan::platform
