#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstdio>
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

// Hands stb the bytes in order, from one piece or several laid end to end, and notes whether it asked for
// any past their end: stb reads a zero for each missing byte, so a cut GIF or BMP would otherwise decode as
// if it were whole.
struct ImageByteReader {
    std::array<std::string_view, 7> pieces{};
    bool onePiece = true;
    std::size_t size = 0;  // of the pieces together
    std::size_t position = 0;
    bool pastEnd = false;

    explicit ImageByteReader(std::string_view bytes) : pieces{bytes}, size(bytes.size()) {}
    explicit ImageByteReader(const std::array<std::string_view, 7>& parts) : pieces(parts), onePiece(false) {
        for (const auto piece : pieces) size += piece.size();
    }

    static int read(void* user, char* data, int size) {
        auto& reader = *static_cast<ImageByteReader*>(user);
        const std::size_t left = reader.size - reader.position;
        if (left == 0) {
            reader.pastEnd = true;
            return 0;
        }
        const std::size_t count = std::min(left, static_cast<std::size_t>(std::max(size, 0)));
        if (reader.onePiece) {
            std::memcpy(data, reader.pieces[0].data() + reader.position, count);
            reader.position += count;
            return static_cast<int>(count);
        }
        std::size_t copied = 0;
        std::size_t pieceStart = 0;
        for (const auto piece : reader.pieces) {
            const std::size_t at = reader.position + copied;
            if (copied < count && at < pieceStart + piece.size()) {
                const std::size_t part = std::min(count - copied, pieceStart + piece.size() - at);
                std::memcpy(data + copied, piece.data() + (at - pieceStart), part);
                copied += part;
            }
            pieceStart += piece.size();
        }
        reader.position += count;
        return static_cast<int>(count);
    }
    static void skip(void* user, int count) {
        auto& reader = *static_cast<ImageByteReader*>(user);
        if (count < 0) {
            reader.position -= std::min(reader.position, static_cast<std::size_t>(-static_cast<long long>(count)));
            return;
        }
        const std::size_t left = reader.size - reader.position;
        if (static_cast<std::size_t>(count) > left) reader.pastEnd = true;
        reader.position += std::min(left, static_cast<std::size_t>(count));
    }
    static int atEnd(void* user) {
        const auto& reader = *static_cast<ImageByteReader*>(user);
        return reader.position >= reader.size ? 1 : 0;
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

// Runs stb over the reader's bytes: its read of the header alone, or its decode of the image (a GIF's first
// frame); the size, or why it failed. A decoded BMP's pixels go to pixels where it is given.
Expected<PixelSize, std::string> readWithStb(ImageByteReader& reader, StbRead read, DecodedPixels* pixels = nullptr) {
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
            stbi_uc* decoded = stbi_load_from_callbacks(&callbacks, &reader, &width, &height, &components, 0);
            done = decoded != nullptr;
            if (done && pixels) {
                pixels->components = components;
                pixels->bytes.assign(reinterpret_cast<const char*>(decoded),
                                     std::size_t(width) * std::size_t(height) * std::size_t(components));
            }
            stbi_image_free(decoded);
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
    if (pixels) pixels->size = {std::uint32_t(width), std::uint32_t(height)};
    return PixelSize{std::uint32_t(width), std::uint32_t(height)};
}

// A BMP's layout, from its headers, each field that stb acts on read and accepted.
struct BmpLayout {
    bool os2 = false;  // the 12-byte OS/2 header, with 16-bit sizes and 3-byte palette entries
    std::uint64_t width = 0;
    std::uint64_t rows = 0;
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t offset = 0;          // where the pixel data begin
    std::uint64_t headersEnd = 0;      // past the headers and a bit field's masks
    std::uint64_t rowSize = 0;         // a row's bytes, padded to whole 4-byte words
    std::uint64_t paletteColours = 0;  // the palette's entries (see bmpLayoutOf)
    bool unusedAlphaMask = false;      // a mask of alpha in the header that stb would apply, and is not shown

    // Below 16 bits each pixel is an index into the palette.
    bool indexed() const { return bitsPerPixel < 16; }
    std::uint32_t paletteEntrySize() const { return os2 ? 3 : 4; }
};

// Why a bit field's mask is not read, or none: it must be a run of 1 to 8 bits (alpha's may be empty) within
// the pixel's bits and apart from the masks before it, as stb takes each channel from its mask's highest bit.
std::optional<std::string> bmpMaskFailure(const char* channel, std::uint32_t mask, std::uint32_t bitsPerPixel,
                                          std::uint32_t earlier) {
    const bool alpha = std::string_view(channel) == "alpha";
    if (mask == 0 && alpha) return std::nullopt;
    const std::uint32_t low = mask & (~mask + 1);  // its lowest bit
    const bool run = mask != 0 && ((mask + low) & mask) == 0;
    const bool within = bitsPerPixel == 32 || mask >> bitsPerPixel == 0;
    if (run && within && std::bitset<32>(mask).count() <= 8 && (mask & earlier) == 0) return std::nullopt;
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08x", mask);
    return "the BMP's " + std::string(channel) + " mask " + hex + " is not a run of 1 to 8 bits within its " +
           std::to_string(bitsPerPixel) + "-bit pixels apart from the other masks";
}

// The layout of a BMP whose every header field that stb acts on the kit reads and accepts: the header's size
// (12, 40, 56, 108 or 124), one plane, 1, 4, 8, 24 bits a pixel or (but for OS/2) 16 or 32, no compression or
// bit fields of 16 and 32 bits with masks stb reads as meant, some pixels, and pixel data past the headers.
// Anything else fails with its reason: stb reads the compression as a signed number and decodes a negative
// one as none, without the checks below. Below 16 bits the palette holds the whole entries between the
// headers and the pixel data, at most as many as the pixel's bits can index, or as its header's count of
// colours used; bytes past it are a gap. The width is read as stb reads it, unsigned.
Expected<BmpLayout, std::string> bmpLayoutOf(std::string_view bytes) {
    constexpr std::size_t kFileHeader = 14;
    const auto cutShort = [] { return Unexpected(std::string(kImageCutShort)); };
    if (bytes.size() < kFileHeader + 4) return cutShort();
    BmpLayout layout;
    layout.offset = littleEndianAt(bytes, 10, 4);
    const std::uint32_t headerSize = littleEndianAt(bytes, kFileHeader, 4);
    layout.os2 = headerSize == 12;
    if (!layout.os2 && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124) {
        return Unexpected("the BMP's info header of " + std::to_string(headerSize) + " bytes is of no kind read here");
    }
    if (bytes.size() < kFileHeader + headerSize) return cutShort();
    // The OS/2 header has 16-bit sizes; the others 32-bit ones, and a negative height for rows stored top-down.
    layout.width = littleEndianAt(bytes, 18, layout.os2 ? 2 : 4);
    const std::int64_t height = layout.os2 ? std::int64_t(littleEndianAt(bytes, 20, 2))
                                           : std::int64_t(std::int32_t(littleEndianAt(bytes, 22, 4)));
    layout.rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    const std::uint32_t planes = littleEndianAt(bytes, layout.os2 ? 22 : 26, 2);
    if (planes != 1) return Unexpected("the BMP has " + std::to_string(planes) + " planes, and 1 is read");
    const std::uint32_t bits = littleEndianAt(bytes, layout.os2 ? 24 : 28, 2);
    layout.bitsPerPixel = bits;
    const bool bitsRead =
        bits == 1 || bits == 4 || bits == 8 || bits == 24 || (!layout.os2 && (bits == 16 || bits == 32));
    if (!bitsRead) {
        return Unexpected(std::string(layout.os2 ? "the OS/2 BMP" : "the BMP") + " has " + std::to_string(bits) +
                          " bits a pixel, which are not read");
    }
    const std::uint32_t compression = layout.os2 ? 0 : littleEndianAt(bytes, 30, 4);
    constexpr std::uint32_t kRgb = 0;
    constexpr std::uint32_t kBitFields = 3;
    if (compression == 1 || compression == 2) {
        return Unexpected(std::string("the BMP's pixels are run-length encoded, which is not read"));
    }
    if (compression != kRgb && compression != kBitFields) {
        return Unexpected("the BMP's compression " + std::to_string(compression) + " is not read");
    }
    layout.headersEnd = kFileHeader + headerSize;
    if (compression == kBitFields) {
        if (bits != 16 && bits != 32) {
            return Unexpected("the BMP has bit fields for " + std::to_string(bits) +
                              "-bit pixels, and they are read for 16 and 32 bits");
        }
        // stb takes a 56-byte header's masks from the bytes after it.
        if (headerSize == 56) return Unexpected(std::string("the BMP's bit fields in a 56-byte header are not read"));
        // The masks follow the 40-byte header; the larger ones hold them, with alpha's.
        if (headerSize == 40) layout.headersEnd += 12;
        if (bytes.size() < layout.headersEnd) return cutShort();
        std::uint32_t earlier = 0;
        const char* channels[] = {"red", "green", "blue", "alpha"};
        for (int i = 0; i < (headerSize == 40 ? 3 : 4); ++i) {
            const std::uint32_t mask = littleEndianAt(bytes, 54 + 4 * std::size_t(i), 4);
            if (auto failure = bmpMaskFailure(channels[i], mask, bits, earlier)) return Unexpected(std::move(*failure));
            earlier |= mask;
        }
    }
    // Without bit fields the masks in a 108- or 124-byte header do not apply, but stb takes alpha from the
    // alpha mask of 16-bit pixels, which have none; it is not shown that mask.
    layout.unusedAlphaMask =
        compression == kRgb && bits == 16 && headerSize >= 108 && littleEndianAt(bytes, 66, 4) != 0;
    if (layout.width == 0 || layout.rows == 0) return Unexpected(std::string("the image has no pixels"));
    if (layout.offset < layout.headersEnd) {
        return Unexpected("the pixel data begin at byte " + std::to_string(layout.offset) +
                          ", inside the headers, which end at byte " + std::to_string(layout.headersEnd));
    }
    layout.rowSize = (layout.width * bits + 31) / 32 * 4;
    if (layout.indexed()) {
        const std::uint32_t coloursUsed = layout.os2 ? 0 : littleEndianAt(bytes, 46, 4);
        const std::uint64_t most = coloursUsed != 0 ? std::min(coloursUsed, 1u << bits) : 1u << bits;
        layout.paletteColours =
            std::min<std::uint64_t>((layout.offset - layout.headersEnd) / layout.paletteEntrySize(), most);
    }
    return layout;
}

// The first palette index in the pixel data at or past the palette's end, or none; rows as stb reads them,
// the bits that pad a row being no pixels. The caller has checked that every row is there.
std::optional<std::uint32_t> indexPastPalette(std::string_view bytes, const BmpLayout& layout) {
    const std::uint32_t bits = layout.bitsPerPixel;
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
// header gives, so a body that holds less fails first, as does an image larger than stb makes. Below 16
// bits, a BMP without a palette, or whose pixels use a colour past it, fails too: stb would leave the rest of
// its 256 colours as its stack held them.
std::optional<std::string> bmpPixelDataFailure(std::string_view bytes, const BmpLayout& layout) {
    // The bytes hold every row when the rows fit in what follows the offset (asked so, nothing overflows).
    if (layout.offset > bytes.size() ||
        (layout.rows != 0 && layout.rowSize > (bytes.size() - layout.offset) / layout.rows)) {
        return std::string(kImageCutShort) + ": its header claims " + std::to_string(layout.rows) + " rows of " +
               std::to_string(layout.rowSize) + " bytes from byte " + std::to_string(layout.offset) +
               ", and the image ends at byte " + std::to_string(bytes.size());
    }
    // stb's own bounds: each side up to 2^24 pixels, and the image, 4 bytes a pixel, within a signed int.
    constexpr std::uint64_t kMostSide = 1u << 24;
    if (layout.width > kMostSide || layout.rows > kMostSide || layout.width * layout.rows > INT32_MAX / 4) {
        return "the BMP's " + std::to_string(layout.width) + " x " + std::to_string(layout.rows) +
               " pixels are more than are decoded";
    }
    if (!layout.indexed()) return std::nullopt;
    if (layout.paletteColours == 0) {
        return "the BMP has no palette for its " + std::to_string(layout.bitsPerPixel) +
               "-bit pixels: its pixel data begin at byte " + std::to_string(layout.offset) +
               ", and its headers end at byte " + std::to_string(layout.headersEnd);
    }
    if (auto index = indexPastPalette(bytes, layout)) {
        return "the BMP's pixels use colour " + std::to_string(*index) + ", and its palette ends at colour " +
               std::to_string(layout.paletteColours - 1);
    }
    return std::nullopt;
}

// stb takes a BMP's palette size from its offset: the whole 4-byte entries from the headers' end to it, or
// for the OS/2 header 4 fewer than the 3-byte ones (it counts those headers as 24 bytes where they take 12),
// and it refuses a BMP of 16 bits or more whose pixel data do not follow its headers at once. So it is given
// the file header with an offset just past the palette the kit read, the headers and that palette, then the
// pixel data; for OS/2, 12 bytes between, which it passes over, and an offset 12 bytes on. An alpha mask that
// does not apply is given as none. The gap past the palette is never read, and the pixel data are not copied.
Expected<PixelSize, std::string> readBmpWithStb(std::string_view bytes, const BmpLayout& layout,
                                                DecodedPixels* pixels) {
    static constexpr char kZeros[12] = {};
    constexpr std::size_t kAlphaMask = 66;
    const std::size_t paletteEnd = layout.headersEnd + layout.paletteColours * layout.paletteEntrySize();
    const std::size_t filler = layout.os2 && layout.indexed() ? sizeof kZeros : 0;
    const auto offset = static_cast<std::uint32_t>(paletteEnd + filler);
    if (offset == layout.offset && !layout.unusedAlphaMask) {
        ImageByteReader reader(bytes);
        return readWithStb(reader, StbRead::image, pixels);
    }
    char offsetBytes[4];
    for (int i = 0; i < 4; ++i) offsetBytes[i] = static_cast<char>((offset >> (8 * i)) & 0xff);
    // The headers and palette in two pieces, apart where a mask not shown lies between them.
    const std::size_t split = layout.unusedAlphaMask ? kAlphaMask : paletteEnd;
    const std::size_t resume = layout.unusedAlphaMask ? kAlphaMask + 4 : paletteEnd;
    ImageByteReader reader({bytes.substr(0, 10), std::string_view(offsetBytes, 4), bytes.substr(14, split - 14),
                            std::string_view(kZeros, resume - split), bytes.substr(resume, paletteEnd - resume),
                            std::string_view(kZeros, filler), bytes.substr(layout.offset)});
    return readWithStb(reader, StbRead::image, pixels);
}

// A BMP's size once stb has decoded it, its pixels to pixels where given, or why it fails.
Expected<PixelSize, std::string> bmpDecoded(std::string_view bytes, DecodedPixels* pixels) {
    auto layout = bmpLayoutOf(bytes);
    if (!layout) return Unexpected(std::move(layout).error());
    if (auto failure = bmpPixelDataFailure(bytes, *layout)) return Unexpected(std::move(*failure));
    return readBmpWithStb(bytes, *layout, pixels);
}

// stb makes the whole screen of a GIF before it reads the first frame, so the blocks are walked to the end
// of the first frame's image data first: a GIF whose bytes end before it, or that has none, fails before
// anything is made. The walk checks that the data are there, not what they hold, and reads each field stb
// acts on up to them: a graphic control extension of 4 bytes (stb takes the bytes after another size as
// blocks), a frame inside the screen with a colour table, an LZW code size up to 12, and a background colour
// in the screen's table where the frame leaves pixels to it.
std::optional<std::string> gifFirstFrameFailure(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // A colour table's size in bytes, from the flags of the screen or of a frame.
    const auto colourTable = [](unsigned char flags) -> std::size_t {
        return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0;
    };
    constexpr std::size_t kScreenEnd = 13;  // signature, version and the logical screen
    if (bytes.size() < kScreenEnd) return kImageCutShort;
    const std::uint32_t screenWidth = littleEndianAt(bytes, 6, 2);
    const std::uint32_t screenHeight = littleEndianAt(bytes, 8, 2);
    if (screenWidth == 0 || screenHeight == 0) return std::string("the image has no pixels");
    const std::size_t screenColours = colourTable(at(10)) / 3;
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
            if (position + 1 < bytes.size() && at(position) == 0xf9 && at(position + 1) != 4) {
                return "the GIF's graphic control extension holds " + std::to_string(at(position + 1)) +
                       " bytes, not 4";
            }
            ++position;
            if (!passSubBlocks()) break;
            continue;
        }
        if (block != 0x2c) return "the GIF has a block of unknown type " + std::to_string(block);
        // An image: its descriptor, its colour table, the LZW code size, then its data in sub-blocks.
        constexpr std::size_t kDescriptor = 9;
        if (bytes.size() - position < kDescriptor + 1) break;
        const std::uint32_t x = littleEndianAt(bytes, position, 2);
        const std::uint32_t y = littleEndianAt(bytes, position + 2, 2);
        const std::uint32_t width = littleEndianAt(bytes, position + 4, 2);
        const std::uint32_t height = littleEndianAt(bytes, position + 6, 2);
        if (x + width > screenWidth || y + height > screenHeight) {
            return "the GIF's first frame of " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels at " + std::to_string(x) + ", " + std::to_string(y) + " lies outside its " +
                   std::to_string(screenWidth) + " x " + std::to_string(screenHeight) + " screen";
        }
        const unsigned char flags = at(position + kDescriptor - 1);
        if (colourTable(flags) == 0 && screenColours == 0) {
            return std::string("the GIF's first frame has no colour table");
        }
        // stb gives pixels the frame leaves the screen's background colour, where that is not colour 0.
        const unsigned char background = at(11);
        const bool coversScreen = width == screenWidth && height == screenHeight;
        if (!coversScreen && background != 0 && background >= screenColours) {
            return "the GIF's background colour " + std::to_string(background) + " is past its " +
                   std::to_string(screenColours) + "-colour table";
        }
        position += kDescriptor + colourTable(flags);
        if (position >= bytes.size()) break;
        const unsigned char codeSize = at(position++);
        if (codeSize > 12) return "the GIF's LZW code size " + std::to_string(codeSize) + " is above 12";
        if (!passSubBlocks()) break;
        return std::nullopt;
    }
    return kImageCutShort;
}

// Why bytes do not begin as a GIF of a version stb reads, or none.
std::optional<std::string> gifVersionFailure(std::string_view bytes) {
    if (bytes.size() < 6) return kImageCutShort;
    if (bytes.substr(0, 6) != "GIF87a" && bytes.substr(0, 6) != "GIF89a") {
        return std::string("the GIF's version is not 87a or 89a");
    }
    return std::nullopt;
}

}  // namespace

Expected<PixelSize, std::string> gifHeaderSize(std::string_view bytes) {
    if (auto failure = gifVersionFailure(bytes)) return Unexpected(std::move(*failure));
    ImageByteReader reader(bytes);
    return readWithStb(reader, StbRead::header);
}

Expected<PixelSize, std::string> gifDecodedSize(std::string_view bytes) {
    if (auto failure = gifVersionFailure(bytes)) return Unexpected(std::move(*failure));
    if (auto failure = gifFirstFrameFailure(bytes)) return Unexpected(std::move(*failure));
    ImageByteReader reader(bytes);
    return readWithStb(reader, StbRead::firstGifFrame);
}

Expected<PixelSize, std::string> bmpHeaderSize(std::string_view bytes) {
    auto layout = bmpLayoutOf(bytes);
    if (!layout) return Unexpected(std::move(layout).error());
    return PixelSize{static_cast<std::uint32_t>(layout->width), static_cast<std::uint32_t>(layout->rows)};
}

Expected<DecodedPixels, std::string> bmpDecodedPixels(std::string_view bytes) {
    DecodedPixels pixels;
    auto size = bmpDecoded(bytes, &pixels);
    if (!size) return Unexpected(std::move(size).error());
    return pixels;
}

Expected<PixelSize, std::string> bmpDecodedSize(std::string_view bytes) { return bmpDecoded(bytes, nullptr); }

}  // namespace orbelan::platform
