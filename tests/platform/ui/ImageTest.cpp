#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/mman.h>

#include "platform/testing/PngFixtures.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageReaders.h"

// After <cstdio>, whose FILE it uses.
#include <jpeglib.h>

using namespace orbelan::platform;

namespace {

std::string bigEndianBytes(std::uint32_t value, int count) {
    std::string out;
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xff));
    return out;
}

// A PNG chunk whose length field says length; the walk to IEND reads no CRC, so it is left zero.
std::string pngChunk(const std::string& type, const std::string& data, std::uint32_t length) {
    return bigEndianBytes(length, 4) + type + data + std::string(4, '\0');
}
std::string pngChunk(const std::string& type, const std::string& data) {
    return pngChunk(type, data, std::uint32_t(data.size()));
}

// A JPEG marker segment: 0xFF, the marker, a length that counts itself, the payload.
std::string jpegSegment(char marker, const std::string& payload) {
    return std::string("\xff", 1) + marker + bigEndianBytes(std::uint32_t(payload.size() + 2), 2) + payload;
}

// Expects bytes to decode when failure is empty, else to fail with a reason that holds it.
void expectDecodingFailure(std::string_view bytes, const std::string& failure) {
    const auto found = Image::decodingFailure(bytes);
    if (failure.empty()) {
        EXPECT_EQ(found, std::nullopt);
    } else {
        ASSERT_TRUE(found.has_value());
        EXPECT_NE(found->find(failure), std::string::npos) << *found;
    }
}

}  // namespace

// A PNG's image data must inflate to exactly what its rows take: for each row a filter byte and its pixels,
// packed to whole bytes, and for an interlaced image the rows of its seven passes.
TEST(Image, PngImageDataMustFillTheRowsItsHeaderClaims) {
    using orbelan::testing::pngOfZeroImageData;
    // Interlaced 3 x 2: the passes hold 1 x 1, 1 x 1, 1 x 1 and 3 x 1 pixels of RGB, so 4 rows of 1 + 3, 1 + 3,
    // 1 + 3 and 1 + 9 bytes.
    constexpr std::size_t kInterlaced = 22;
    const struct {
        const char* what;
        std::string png;
        std::string failure;  // part of the failure; empty when the image decodes
    } cases[] = {
        {"8-bit RGB", pngOfZeroImageData(3, 2, 8, 2, false, 2 * (1 + 9)), ""},
        {"1-bit grey, 9 pixels in 2 bytes a row", pngOfZeroImageData(9, 2, 1, 0, false, 2 * (1 + 2)), ""},
        {"16-bit RGBA", pngOfZeroImageData(2, 1, 16, 6, false, 1 + 16), ""},
        {"interlaced 8-bit RGB", pngOfZeroImageData(3, 2, 8, 2, true, kInterlaced), ""},
        {"interlaced, a byte short", pngOfZeroImageData(3, 2, 8, 2, true, kInterlaced - 1), "Not enough image data"},
        {"interlaced, a byte over", pngOfZeroImageData(3, 2, 8, 2, true, kInterlaced + 1),
         "inflates past the 22 bytes its header claims"},
        {"16-bit RGBA, a byte over", pngOfZeroImageData(2, 1, 16, 6, false, 1 + 16 + 1), "inflates past the 17 bytes"},
        {"1-bit grey, a row over", pngOfZeroImageData(9, 2, 1, 0, false, 3 * (1 + 2)), "inflates past the 6 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectDecodingFailure(c.png, c.failure);
    }
}

// Each scan of a progressive JPEG goes over the whole image again, so a small file of many scans would take
// minutes of decoding; one of more scans than any encoder writes is refused.
TEST(Image, ProgressiveJpegOfTooManyScansFails) {
    // An 8 x 8 grey image: one scan of its DC coefficient, then scans of the others. Each table has one code,
    // "0": DC difference 0, and end of block; a scan's data is that bit padded with ones.
    const std::string dcTable = jpegSegment('\xc4', std::string("\x00\x01", 2) + std::string(15, '\0') + '\0');
    const std::string acTable = jpegSegment('\xc4', std::string("\x10\x01", 2) + std::string(15, '\0') + '\0');
    const std::string head = std::string("\xff\xd8", 2) + jpegSegment('\xdb', '\0' + std::string(64, '\x01')) +
                             jpegSegment('\xc2', std::string("\x08\x00\x08\x00\x08\x01\x01\x11\x00", 9)) + dcTable +
                             acTable;
    const std::string dcScan = jpegSegment('\xda', std::string("\x01\x01\x00\x00\x00\x00", 6)) + "\x7f";
    const std::string acScan = jpegSegment('\xda', std::string("\x01\x01\x00\x01\x3f\x00", 6)) + "\x7f";
    const auto jpegOfScans = [&](int scans) {
        std::string jpeg = head + dcScan;
        for (int i = 1; i < scans; ++i) jpeg += acScan;
        return jpeg + "\xff\xd9";
    };
    const struct {
        int scans;
        bool decodes;
    } cases[] = {{2, true}, {500, true}, {501, false}, {5000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scans);
        const auto failure = Image::decodingFailure(jpegOfScans(c.scans));
        if (c.decodes) {
            EXPECT_EQ(failure, std::nullopt);
        } else {
            EXPECT_EQ(failure, "the image has more than 500 scans");
        }
    }
}

TEST(Image, EncodedEndIsFoundByWalkingPngChunksAndJpegSegments) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    const std::string header = signature + pngChunk("IHDR", std::string(13, '\0'));
    // A text chunk that names IEND is not the end.
    const std::string png = header + pngChunk("tEXt", "IEND") + pngChunk("IDAT", "pixels") + pngChunk("IEND", "");

    const std::string soi("\xff\xd8", 2);
    const std::string eoi("\xff\xd9", 2);
    const std::string app0 = jpegSegment('\xe0', std::string("JFIF\0", 5));
    const std::string sos = jpegSegment('\xda', "abc");
    // Entropy-coded data with a stuffed 0xFF and a restart marker, neither of which ends it.
    const std::string scan(
        "ab\xff\x00"
        "cd\xff\xd3"
        "ef",
        10);
    const std::string jpeg = soi + app0 + sos + scan + eoi;
    const std::string thumbnail = soi + sos + scan + eoi;
    const std::string tail = "trailing bytes";

    // Each case is an image's bytes and what follows them; the end, when found, is after the image's bytes.
    const struct {
        const char* what;
        std::string image;
        std::string after;
        bool found;
    } cases[] = {
        {"PNG", png, "", true},
        {"PNG and a tail", png, tail, true},
        {"PNG without IEND", header + pngChunk("IDAT", "pixels"), "", false},
        {"PNG cut in IEND", png.substr(0, png.size() - 1), "", false},
        {"PNG cut in a chunk header", header + std::string("\0\0\0", 3), "", false},
        {"PNG chunk longer than the bytes", header + pngChunk("IDAT", "pixels", 1000) + pngChunk("IEND", ""), "",
         false},
        {"PNG chunk length of 4 GB", header + pngChunk("IDAT", "pixels", 0xffffffffu) + pngChunk("IEND", ""), "",
         false},
        {"PNG chunk length that wraps a 32-bit sum", header + pngChunk("IDAT", "", 0xfffffff4u) + pngChunk("IEND", ""),
         "", false},
        {"PNG signature alone", signature, "", false},
        {"JPEG", jpeg, "", true},
        {"JPEG and a tail", jpeg, tail, true},
        {"JPEG with fill bytes before EOI", soi + sos + scan + "\xff\xff" + eoi, tail, true},
        {"JPEG with a standalone TEM marker", soi + "\xff\x01" + sos + scan + eoi, tail, true},
        {"progressive JPEG with several scans", soi + sos + scan + sos + scan + sos + scan + eoi, tail, true},
        {"JPEG whose APP1 holds a thumbnail", soi + jpegSegment('\xe1', "Exif" + thumbnail) + sos + scan + eoi, tail,
         true},
        {"JPEG without EOI", soi + app0 + sos + scan, "", false},
        {"JPEG whose scan ends in 0xFF", soi + sos + "ab\xff", "", false},
        {"JPEG segment longer than the bytes", soi + "\xff\xe0\x01\x00" + "JFIF" + eoi, "", false},
        {"JPEG segment length below its own two bytes", soi + std::string("\xff\xe0\x00\x01", 4) + eoi, "", false},
        {"JPEG cut in a segment length", soi + "\xff\xe0\x00", "", false},
        {"JPEG with bytes between segments", soi + app0 + "x" + sos + scan + eoi, "", false},
        {"JPEG SOI alone", soi, "", false},
        {"GIF", "GIF89a\x01\x00\x01\x00", "", false},
        {"empty", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Image::encodedEnd(c.image + c.after), c.found ? std::optional(c.image.size()) : std::nullopt);
    }
}

namespace {

std::string littleEndianBytes(std::uint32_t value, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
    return out;
}

// A BMP's shape: its info header's size (12 is OS/2's, with 16-bit sizes; 108 and 124 hold the bit fields'
// masks, 40 has them follow it), pixel size and format, palette, a gap before the pixels and the count of
// colours used its header gives.
struct BmpShape {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    int bitsPerPixel = 24;
    std::uint32_t compression = 0;
    int paletteEntries = 0;
    std::size_t gap = 0;
    std::uint32_t coloursUsed = 0;
};

// Palette entry i is red 255 - i, green 0x40, blue i (stored blue first), so that each colour differs.
std::string bmpPaletteEntry(int i, bool os2) {
    std::string entry{char(i), '\x40', char(255 - i)};
    return os2 ? entry : entry + '\0';
}
// The red, green and blue that stb decodes for palette index i.
std::string bmpPaletteColour(int i) { return {char(255 - i), '\x40', char(i)}; }

// The BMP of shape with pixelBytes bytes of pixels; the file header's offset points at them.
std::string bmpOf(const BmpShape& shape, std::size_t pixelBytes) {
    const bool os2 = shape.headerSize == 12;
    std::string info = littleEndianBytes(shape.headerSize, 4);
    if (os2) {
        info += littleEndianBytes(std::uint32_t(shape.width), 2) + littleEndianBytes(std::uint32_t(shape.height), 2);
        info += littleEndianBytes(1, 2) + littleEndianBytes(std::uint32_t(shape.bitsPerPixel), 2);
    } else {
        info += littleEndianBytes(std::uint32_t(shape.width), 4) + littleEndianBytes(std::uint32_t(shape.height), 4);
        info += littleEndianBytes(1, 2) + littleEndianBytes(std::uint32_t(shape.bitsPerPixel), 2);
        info += littleEndianBytes(shape.compression, 4) + std::string(12, '\0') +
                littleEndianBytes(shape.coloursUsed, 4) + std::string(4, '\0');
    }
    const std::string masks = littleEndianBytes(0x00ff0000, 4) + littleEndianBytes(0x0000ff00, 4) +
                              littleEndianBytes(0x000000ff, 4) + littleEndianBytes(0xff000000, 4);
    if (shape.headerSize > 40) info += masks + std::string(shape.headerSize - 56, '\0');
    if (shape.headerSize == 40 && shape.compression == 3) info += masks.substr(0, 12);
    std::string palette;
    for (int i = 0; i < shape.paletteEntries; ++i) palette += bmpPaletteEntry(i, os2);
    const std::uint32_t offset = std::uint32_t(14 + info.size() + palette.size() + shape.gap);
    return "BM" + littleEndianBytes(std::uint32_t(offset + pixelBytes), 4) + std::string(4, '\0') +
           littleEndianBytes(offset, 4) + info + palette + std::string(shape.gap, '\0') +
           std::string(pixelBytes, '\x55');
}

}  // namespace

// stb makes the whole image before it reads a pixel, so a BMP whose bytes hold less than the pixel data its
// header claims (rows padded to 4 bytes, from the offset the file header gives) fails before that, in each
// of the layouts stb reads. Each shape's header gives its size, and it loads with exactly its pixel data and
// fails a byte short of it.
TEST(Image, BmpShorterThanItsPixelDataFailsBeforeDecoding) {
    const struct {
        const char* what;
        BmpShape shape;
        std::size_t pixelBytes;  // rows of whole 4-byte words
    } cases[] = {
        {"24-bit, rows of 9 bytes padded to 12", {40, 3, 2, 24}, 2 * 12},
        {"24-bit stored top-down", {40, 3, -2, 24}, 2 * 12},
        {"1-bit, 9 pixels a row in 2 bytes", {40, 9, 2, 1, 0, 2}, 2 * 4},
        {"4-bit, 3 pixels a row in 2 bytes", {40, 3, 2, 4, 0, 16}, 2 * 4},
        {"8-bit, 5 pixels a row", {40, 5, 1, 8, 0, 256}, 8},
        {"8-bit with a gap between its palette and pixels", {40, 5, 1, 8, 0, 128, 8}, 8},
        {"16-bit, rows of 6 bytes", {40, 3, 1, 16}, 8},
        {"32-bit bit fields after a 40-byte header", {40, 2, 2, 32, 3}, 2 * 8},
        {"32-bit bit fields in a 124-byte header", {124, 2, 2, 32, 3}, 2 * 8},
        {"24-bit in a 108-byte header", {108, 3, 1, 24}, 12},
        {"24-bit in an OS/2 header", {12, 2, 2, 24}, 2 * 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto header = Image::fromHeader(bmpOf(c.shape, c.pixelBytes));
        ASSERT_TRUE(header.hasValue()) << header.error();
        EXPECT_EQ(header->size, (Size{double(c.shape.width), std::abs(double(c.shape.height))}));
        EXPECT_EQ(Image::decodingFailure(bmpOf(c.shape, c.pixelBytes)), std::nullopt);
        const std::size_t rows = std::size_t(std::abs(c.shape.height));
        const std::string claim = "cut short: its header claims " + std::to_string(rows) + " rows of " +
                                  std::to_string(c.pixelBytes / rows) + " bytes";
        const auto failure = Image::decodingFailure(bmpOf(c.shape, c.pixelBytes - 1));
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->find(claim), std::string::npos) << *failure;
    }

    // The header alone of a 4096 x 4096 image of 24 bits.
    const std::string header = bmpOf({40, 4096, 4096, 24}, 0);
    ASSERT_EQ(header.size(), 54u);
    EXPECT_EQ(Image::decodingFailure(header),
              "the image data is cut short: its header claims 4096 rows of 12288 bytes from byte 54, and the image "
              "ends at byte 54");
    // Rows and a row size whose product is 2 to the 64th, which wraps to nothing in 64 bits.
    const auto wrapping = Image::decodingFailure(bmpOf({40, INT32_MIN, INT32_MIN, 32}, 4));
    ASSERT_TRUE(wrapping.has_value());
    EXPECT_NE(wrapping->find("claims 2147483648 rows of 8589934592 bytes"), std::string::npos) << *wrapping;
    // Run-length encoded pixels may take fewer bytes than the image; they are not read, which is the reason.
    const auto encoded = Image::decodingFailure(bmpOf({40, 8, 8, 8, 1, 256}, 4));
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(encoded->find("cut short"), std::string::npos) << *encoded;
    EXPECT_NE(encoded->find("run-length encoded"), std::string::npos) << *encoded;
}

// stb refuses an image of 4 bytes a pixel that a signed int cannot hold, so of 2^29 pixels or more, and makes
// the whole image before it reads a pixel. A BMP of 2^29 pixels fails on its size; one of 2^29 - 1 passes that
// check and fails on the next, its missing palette, before anything is made. Their 64 MiB of 1-bit rows are
// mapped and never written, so only the header's page is held.
TEST(Image, BmpOf2To29PixelsOrMoreFailsOnItsSize) {
    const struct {
        const char* what;
        std::int32_t width;
        std::int32_t height;
        std::string failure;
    } cases[] = {
        {"2^29 - 1 pixels", 1103 * 2089, 233, "the BMP has no palette for its 1-bit pixels"},
        {"2^29 pixels", 1 << 24, 32, "the BMP's 16777216 x 32 pixels are more than are decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string header = bmpOf({40, c.width, c.height, 1}, 0);
        const std::size_t size = header.size() + (std::size_t(c.width) + 31) / 32 * 4 * std::size_t(c.height);
        void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(bytes, MAP_FAILED);
        std::memcpy(bytes, header.data(), header.size());
        expectDecodingFailure(std::string_view(static_cast<const char*>(bytes), size), c.failure);
        munmap(bytes, size);
    }
}

// Pixel data cannot begin inside the headers (or a bit field's masks). stb refuses that for 16 bits and more,
// but below 16 it takes the palette's size from the offset, and a negative size leaves the palette unread:
// such bytes decoded from a palette of whatever was in memory. They fail before decoding, with the reason.
TEST(Image, BmpWhosePixelDataBeginInsideItsHeadersFails) {
    const struct {
        const char* what;
        BmpShape shape;
        std::uint32_t offset;
        std::uint32_t headersEnd;
    } cases[] = {
        {"1-bit, pixels at byte 0", {40, 8, 4, 1, 0, 2}, 0, 54},
        {"4-bit, pixels at the info header", {40, 8, 4, 4, 0, 16}, 14, 54},
        {"8-bit, pixels a byte before the header's end", {40, 4, 4, 8, 0, 2}, 53, 54},
        {"8-bit in a 124-byte header", {124, 4, 4, 8, 0, 2}, 100, 138},
        {"8-bit in an OS/2 header", {12, 4, 4, 8, 0, 2}, 20, 26},
        {"24-bit", {40, 4, 4, 24}, 20, 54},
        {"32-bit, pixels at its bit fields' masks", {40, 2, 2, 32, 3}, 54, 66},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bmp = bmpOf(c.shape, 256);
        bmp.replace(10, 4, littleEndianBytes(c.offset, 4));
        EXPECT_EQ(Image::decodingFailure(bmp), "the pixel data begin at byte " + std::to_string(c.offset) +
                                                   ", inside the headers, which end at byte " +
                                                   std::to_string(c.headersEnd));
    }
}

// stb makes the whole screen of a GIF before it reads the first frame, so the blocks are walked to the end of
// the first frame's data first: a GIF without a frame, or whose bytes end before the frame's data do, fails
// with its reason before anything is made. Every failure has a reason.
TEST(Image, GifFailsWithItsReasonBeforeDecodingWhenItHoldsNoWholeFirstFrame) {
    const std::string screen("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    const std::string colours("\x00\x00\x00\xff\xff\xff", 6);
    const std::string control("\x21\xf9\x04\x01\x00\x00\x00\x00", 8);
    const std::string descriptor("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    const std::string data("\x02\x02\x44\x01\x00", 5);  // LZW code size, one sub-block, terminator
    const std::string trailer = "\x3b";
    const std::string gif = screen + colours + control + descriptor + data + trailer;
    const std::string cutShort = "the image data is cut short";
    const struct {
        const char* what;
        std::string bytes;
        std::string failure;  // empty when the first frame decodes
    } cases[] = {
        {"one frame", gif, ""},
        {"one frame with its own colour table",
         std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13) + descriptor.substr(0, 9) + '\x80' + colours + data, ""},
        {"no frame", screen + colours + trailer, "the GIF has no image frame"},
        {"an extension and no frame", screen + colours + control + trailer, "the GIF has no image frame"},
        {"a 4096 x 4096 screen and no frame", std::string("GIF89a\x00\x10\x00\x10\x00\x00\x00", 13) + trailer,
         "the GIF has no image frame"},
        {"cut in the colour table", screen + colours.substr(0, 4), cutShort},
        {"cut in an extension", screen + colours + control.substr(0, 5), cutShort},
        {"cut in the frame's descriptor", screen + colours + control + descriptor.substr(0, 6), cutShort},
        {"cut in the frame's data", screen + colours + control + descriptor + data.substr(0, 3), cutShort},
        {"without the data's terminator", screen + colours + control + descriptor + data.substr(0, 4), cutShort},
        {"a block of unknown type", screen + colours + "\x99" + descriptor + data, "a block of unknown type 153"},
        // stb gives no reason of its own for an LZW code size above 12; it is refused before stb reads it.
        {"an LZW code size of 13", screen + colours + descriptor + '\x0d' + data.substr(1),
         "the GIF's LZW code size 13 is above 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectDecodingFailure(c.bytes, c.failure);
    }
}

namespace {

// Fills stack and heap with bytes of no image, so that a decode reading memory the image never wrote would
// differ from one that does not; gives a byte of the stack filled, so that the filling is not left out.
unsigned char dirtyStackAndHeap(unsigned char byte) {
    constexpr std::size_t kSize = 64 * 1024;
    volatile unsigned char stack[kSize];
    for (std::size_t i = 0; i < kSize; ++i) stack[i] = byte;
    for (int i = 0; i < 16; ++i) {
        void* block = std::malloc(kSize);
        std::memset(block, byte, kSize);
        std::free(block);
    }
    return stack[byte];
}

// A 4 x 2 OS/2 BMP whose pixel data, all 0x55, begin at offset, after as many palette entries as fit, and
// are followed by 16 more bytes, which are not read.
std::string os2BmpWithPixelsAt(int bitsPerPixel, std::uint32_t offset) {
    const std::uint32_t entries = (offset - 26) / 3;
    return bmpOf({12, 4, 2, bitsPerPixel, 0, int(entries), offset - 26 - 3 * entries}, 2 * 4 + 16);
}

}  // namespace

// stb reads an OS/2 palette 4 entries short of what the bytes before the pixel data hold, and with pixel data
// at bytes 26 to 37 none at all, leaving its colours as the stack held them. Every entry in the bytes is read;
// a BMP without one, or whose pixels (here all 0x55: colours 0 and 1 at 1 bit, 5 at 4 and 85 at 8) use a
// colour past them, fails.
TEST(Image, Os2BmpBelow24BitsDecodesFromItsWholePaletteOrFails) {
    for (int bits : {1, 4, 8}) {
        for (std::uint32_t offset = 26; offset <= 37; ++offset) {
            SCOPED_TRACE(std::to_string(bits) + " bits, pixels at " + std::to_string(offset));
            const std::uint32_t entries = (offset - 26) / 3;
            const std::uint32_t used = bits == 1 ? 1 : bits == 4 ? 5 : 85;
            std::string failure;
            if (entries == 0) {
                failure = "the BMP has no palette for its " + std::to_string(bits) +
                          "-bit pixels: its pixel data begin "
                          "at byte " +
                          std::to_string(offset) + ", and its headers end at byte 26";
            } else if (used >= entries) {
                failure = "the BMP's pixels use colour " + std::to_string(used) + ", and its palette ends at colour " +
                          std::to_string(entries - 1);
            }
            const auto found = Image::decodingFailure(os2BmpWithPixelsAt(bits, offset));
            EXPECT_EQ(found, failure.empty() ? std::nullopt : std::optional(failure));
        }
    }
    // Palettes that hold each colour used, up to the last entry that stb used to leave unread.
    EXPECT_EQ(Image::decodingFailure(os2BmpWithPixelsAt(4, 26 + 6 * 3)), std::nullopt);
    EXPECT_EQ(Image::decodingFailure(os2BmpWithPixelsAt(8, 26 + 86 * 3)), std::nullopt);
    EXPECT_EQ(Image::decodingFailure(os2BmpWithPixelsAt(8, 26 + 256 * 3 + 2)), std::nullopt);
}

// Below 16 bits a pixel is an index into the palette, the whole entries between the headers and the pixel
// data. One past it fails with the colour it uses, in every header, the same on every decode whatever memory
// held before, and an image that loads has the same pixels, its palette's colours, on every decode; the bits
// that pad a row are no pixels.
TEST(Image, BmpWhosePixelsUseAColourPastItsPaletteFails) {
    const struct {
        const char* what;
        BmpShape shape;
        int pastPalette;  // the colour reported, or -1 when the image decodes
    } cases[] = {
        {"1-bit, a palette of 1", {40, 8, 2, 1, 0, 1}, 1},
        {"1-bit, a palette of 2", {40, 8, 2, 1, 0, 2}, -1},
        {"1-bit, 1 pixel a row, its padding bits set", {40, 1, 2, 1, 0, 1}, -1},
        {"4-bit, a palette of 5", {40, 3, 2, 4, 0, 5}, 5},
        {"4-bit, a palette of 6", {40, 3, 2, 4, 0, 6}, -1},
        {"4-bit, 1 pixel a row, a palette of 6", {40, 1, 2, 4, 0, 6}, -1},
        {"8-bit, a palette of 2", {40, 4, 2, 8, 0, 2}, 85},
        {"8-bit, a palette of 2 and a gap of 3 bytes", {40, 4, 2, 8, 0, 2, 3}, 85},
        {"8-bit, a palette of 86", {40, 4, 2, 8, 0, 86}, -1},
        {"8-bit stored top-down, a palette of 2", {40, 4, -2, 8, 0, 2}, 85},
        {"8-bit in a 56-byte header", {56, 4, 2, 8, 0, 2}, 85},
        {"4-bit in a 108-byte header", {108, 4, 2, 4, 0, 2}, 5},
        {"8-bit in a 124-byte header", {124, 4, 2, 8, 0, 2}, 85},
        {"8-bit in an OS/2 header", {12, 4, 2, 8, 0, 40}, 85},
        {"8-bit in an OS/2 header, a palette of 86", {12, 4, 2, 8, 0, 86}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t rowBytes = std::size_t(c.shape.width * c.shape.bitsPerPixel + 31) / 32 * 4;
        const std::string bmp = bmpOf(c.shape, rowBytes * std::size_t(std::abs(c.shape.height)));
        const std::uint32_t lastEntry =
            (std::uint32_t(c.shape.paletteEntries) * (c.shape.headerSize == 12 ? 3 : 4) + std::uint32_t(c.shape.gap)) /
                (c.shape.headerSize == 12 ? 3 : 4) -
            1;
        const auto expected = c.pastPalette < 0
                                  ? std::nullopt
                                  : std::optional("the BMP's pixels use colour " + std::to_string(c.pastPalette) +
                                                  ", and its palette ends at colour " + std::to_string(lastEntry));
        // Each row's pixels are all 0x55: the pixel's bits of it, from the highest.
        std::string pixels;
        for (int x = 0; x < c.shape.width * std::abs(c.shape.height); ++x) {
            const int bits = c.shape.bitsPerPixel;
            const int shift = 8 - bits - (x % c.shape.width) * bits % 8;
            pixels += bmpPaletteColour((0x55 >> shift) & ((1 << bits) - 1));
        }
        for (unsigned char byte : {0x00, 0xa5, 0xff}) {
            ASSERT_EQ(dirtyStackAndHeap(byte), byte);
            EXPECT_EQ(Image::decodingFailure(bmp), expected);
            const auto decoded = bmpDecodedPixels(bmp);
            EXPECT_EQ(decoded.hasValue(), !expected.has_value());
            if (decoded) {
                EXPECT_EQ(decoded->bytes, pixels);
            }
        }
    }
}

// stb acts on more of a BMP's header than it checks: it reads the compression as a signed number and decodes
// a negative one as none, past the checks of the pixel data, from a palette it never read. Each field stb
// acts on is read first, and one of a value not read fails with its reason, before decoding and from the
// header alone, the same on every decode whatever memory held before.
TEST(Image, BmpFailsWithItsReasonWhereAHeaderFieldIsNotRead) {
    const struct {
        const char* what;
        BmpShape shape;
        std::string failure;
        std::size_t patchAt = 0;  // where patch replaces the bytes, or where they end when patch is empty
        std::string patch = "";
    } cases[] = {
        {"8-bit, compression with its top bit set",
         {40, 4, 2, 8, 0x80000000, 2},
         "the BMP's compression 2147483648 is not read"},
        {"8-bit without a palette, compression with its top bit set",
         {40, 4, 2, 8, 0x80000000},
         "the BMP's compression 2147483648 is not read"},
        {"8-bit, compression with its top bit set, pixels at byte 0",
         {40, 4, 2, 8, 0x80000000, 2},
         "the BMP's compression 2147483648 is not read",
         10,
         std::string(4, '\0')},
        {"24-bit, compression 0xffff0000", {40, 4, 2, 24, 0xffff0000}, "the BMP's compression 4294901760 is not read"},
        {"32-bit in a 124-byte header, compression 0xffffffff",
         {124, 2, 2, 32, 0xffffffff},
         "the BMP's compression 4294967295 is not read"},
        {"8-bit run-length encoded", {40, 4, 2, 8, 1, 2}, "the BMP's pixels are run-length encoded, which is not read"},
        {"4-bit run-length encoded", {40, 4, 2, 4, 2, 2}, "the BMP's pixels are run-length encoded, which is not read"},
        {"JPEG pixels", {40, 4, 2, 24, 4}, "the BMP's compression 4 is not read"},
        {"bit fields with alpha", {40, 2, 2, 32, 6}, "the BMP's compression 6 is not read"},
        {"24-bit bit fields",
         {40, 4, 2, 24, 3},
         "the BMP has bit fields for 24-bit pixels, and they are read for 16 and 32 bits"},
        {"bit fields in a 56-byte header", {56, 2, 2, 32, 3}, "the BMP's bit fields in a 56-byte header are not read"},
        {"16-bit bit fields whose red mask is past 16 bits",
         {40, 2, 2, 16, 3},
         "the BMP's red mask 0x00ff0000 is not a run of 1 to 8 bits within its 16-bit pixels apart from the other "
         "masks"},
        {"32-bit bit fields without a red mask",
         {40, 2, 2, 32, 3},
         "the BMP's red mask 0x00000000 is not a run",
         54,
         std::string(4, '\0')},
        {"32-bit bit fields whose green mask is red's",
         {40, 2, 2, 32, 3},
         "the BMP's green mask 0x00ff0000 is not a run",
         58,
         littleEndianBytes(0x00ff0000, 4)},
        {"32-bit bit fields whose blue mask has a hole",
         {40, 2, 2, 32, 3},
         "the BMP's blue mask 0x000000f7 is not a run",
         62,
         littleEndianBytes(0x000000f7, 4)},
        {"32-bit bit fields whose blue mask has 10 bits",
         {40, 2, 2, 32, 3},
         "the BMP's blue mask 0x000003ff is not a run",
         62,
         littleEndianBytes(0x000003ff, 4)},
        {"32-bit bit fields in a 124-byte header, alpha's mask with a hole",
         {124, 2, 2, 32, 3},
         "the BMP's alpha mask 0x0f000f00 is not a run",
         66,
         littleEndianBytes(0x0f000f00, 4)},
        {"2 bits a pixel", {40, 4, 2, 2, 0, 4}, "the BMP has 2 bits a pixel, which are not read"},
        {"48 bits a pixel", {40, 2, 2, 48}, "the BMP has 48 bits a pixel, which are not read"},
        {"OS/2, 16 bits a pixel", {12, 2, 2, 16}, "the OS/2 BMP has 16 bits a pixel, which are not read"},
        {"OS/2, 32 bits a pixel", {12, 2, 2, 32}, "the OS/2 BMP has 32 bits a pixel, which are not read"},
        {"2 planes", {40, 2, 2, 24}, "the BMP has 2 planes, and 1 is read", 26, littleEndianBytes(2, 2)},
        {"a 64-byte info header", {64, 2, 2, 24}, "the BMP's info header of 64 bytes is of no kind read here"},
        {"no columns", {40, 0, 2, 24}, "the image has no pixels"},
        {"no rows", {40, 2, 0, 24}, "the image has no pixels"},
        {"cut in its bit fields' masks", {40, 2, 2, 32, 3}, "the image data is cut short", 62, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t rowBytes = std::size_t(c.shape.width * c.shape.bitsPerPixel + 31) / 32 * 4;
        std::string bmp = bmpOf(c.shape, rowBytes * std::size_t(std::abs(c.shape.height)));
        if (c.patch.empty() && c.patchAt > 0) bmp.resize(c.patchAt);
        if (!c.patch.empty()) bmp.replace(c.patchAt, c.patch.size(), c.patch);
        const auto header = Image::fromHeader(bmp);
        EXPECT_EQ(header ? "a header read" : header.error().substr(0, c.failure.size()), c.failure);
        for (unsigned char byte : {0x00, 0xa5, 0xff}) {
            ASSERT_EQ(dirtyStackAndHeap(byte), byte);
            EXPECT_EQ(Image::decodingFailure(bmp).value_or("decodes").substr(0, c.failure.size()), c.failure);
        }
    }
    // The masks stb reads as meant: 5-6-5 and 4-4-4-4 at 16 bits.
    for (const auto masks : {std::array<std::uint32_t, 4>{0xf800, 0x07e0, 0x001f, 0},
                             std::array<std::uint32_t, 4>{0x0f00, 0x00f0, 0x000f, 0xf000}}) {
        std::string bmp = bmpOf({124, 2, 1, 16, 3}, 4);
        for (std::size_t i = 0; i < 4; ++i) bmp.replace(54 + 4 * i, 4, littleEndianBytes(masks[i], 4));
        EXPECT_EQ(Image::decodingFailure(bmp), std::nullopt) << std::hex << masks[0];
    }
}

namespace {

// A BMP of shape whose pixel data are pixels.
std::string bmpWithPixels(const BmpShape& shape, const std::string& pixels) { return bmpOf(shape, 0) + pixels; }

}  // namespace

// Below 16 bits a palette holds at most the colours the pixel's bits index, or its header's count of colours
// used; bytes past it before the pixel data are a gap, as they are past the headers of a BMP of more bits.
// Each such BMP loads with its palette's colours (as Pillow shows it), bottom-up rows coming out top first.
TEST(Image, BmpPaletteEndsAtTheColoursItsBitsIndexAndBytesPastItAreAGap) {
    // 4 x 2 pixels of 8 bits, the bottom row first: indices across the palette, its ends among them.
    const std::string rows8 = std::string("\x00\x55\xfe\xff", 4) + std::string("\x01\x80\xc8\x11", 4);
    std::string colours8;
    for (int index : {0x01, 0x80, 0xc8, 0x11, 0x00, 0x55, 0xfe, 0xff}) colours8 += bmpPaletteColour(index);
    // The same at 4 bits (rows padded to 4 bytes) and at 1 bit, a 1 x 2 image of a row each of colours 1 and 0.
    const std::string rows4 = std::string("\x0f\x3a\0\0", 4) + std::string("\x21\x00\0\0", 4);
    std::string colours4;
    for (int index : {2, 1, 0, 0, 0, 15, 3, 10}) colours4 += bmpPaletteColour(index);
    const std::string rows1 = std::string("\x80\0\0\0", 4) + std::string(4, '\0');
    const std::string colours1 = bmpPaletteColour(0) + bmpPaletteColour(1);
    // 2 x 2 of 24 bits (rows padded from 6 to 8 bytes).
    const std::string rows24 = std::string("\x01\x02\x03\x04\x05\x06\0\0\x07\x08\x09\x0a\x0b\x0c\0\0", 16);
    const std::string colours24("\x09\x08\x07\x0c\x0b\x0a\x03\x02\x01\x06\x05\x04", 12);
    const struct {
        std::string what;
        BmpShape shape;
        const std::string& rows;
        const std::string& colours;
    } cases[] = {
        {"OS/2 8-bit, 256 entries and a gap of 3", {12, 4, 2, 8, 0, 256, 3}, rows8, colours8},
        {"OS/2 8-bit, 256 entries and a gap of 13", {12, 4, 2, 8, 0, 256, 13}, rows8, colours8},
        {"OS/2 8-bit, 256 entries and a gap of 40", {12, 4, 2, 8, 0, 256, 40}, rows8, colours8},
        {"8-bit, 256 entries and a gap of 4", {40, 4, 2, 8, 0, 256, 4}, rows8, colours8},
        {"8-bit in a 124-byte header, 256 entries and a gap of 7", {124, 4, 2, 8, 0, 256, 7}, rows8, colours8},
        {"8-bit, 256 colours used and a gap of 8", {40, 4, 2, 8, 0, 256, 8, 256}, rows8, colours8},
        {"8-bit, 300 colours used, more than 8 bits index", {40, 4, 2, 8, 0, 300, 0, 300}, rows8, colours8},
        {"OS/2 4-bit, 16 entries and a gap of 20", {12, 4, 2, 4, 0, 16, 20}, rows4, colours4},
        {"4-bit, 16 entries and a gap of 4", {40, 4, 2, 4, 0, 16, 4}, rows4, colours4},
        {"4-bit, 16 colours used of 20 entries", {40, 4, 2, 4, 0, 20, 0, 16}, rows4, colours4},
        {"4-bit, 20 colours used, more than 4 bits index", {40, 4, 2, 4, 0, 20, 0, 20}, rows4, colours4},
        {"1-bit, 2 colours used of 64 entries", {40, 1, 2, 1, 0, 64, 0, 2}, rows1, colours1},
        {"24-bit and a gap of 12", {40, 2, 2, 24, 0, 0, 12}, rows24, colours24},
        {"24-bit in a 124-byte header and a gap of 13", {124, 2, 2, 24, 0, 0, 13}, rows24, colours24},
        {"OS/2 24-bit and a gap of 12", {12, 2, 2, 24, 0, 0, 12}, rows24, colours24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = bmpDecodedPixels(bmpWithPixels(c.shape, c.rows));
        if (!decoded) {
            ADD_FAILURE() << "fails: " << decoded.error();
            continue;
        }
        EXPECT_EQ(decoded->components, 3);
        EXPECT_EQ(decoded->bytes, c.colours);
    }
    // Colours past those used fail, though the bytes before the pixel data hold entries for them.
    EXPECT_EQ(Image::decodingFailure(bmpWithPixels({40, 4, 2, 8, 0, 256, 0, 0xc8}, rows8)),
              "the BMP's pixels use colour 254, and its palette ends at colour 199");
}

// Without bit fields, the masks a 108- or 124-byte header gives do not apply: 16-bit pixels are 5 bits each of
// red, green and blue, without alpha, as Pillow shows them. stb took alpha from the header's alpha mask, from
// bits of no channel or of the colours, and refused a mask of more than 8 bits. With bit fields the masks
// apply, alpha's too.
TEST(Image, Bmp16BitPixelsWithoutBitFieldsHaveNoAlphaWhateverMaskTheHeaderGives) {
    // 2 x 1: blue with the pixel's unused top bit set, then red.
    const std::string rows("\x1f\x80\x00\x7c", 4);
    const std::string opaque("\x00\x00\xff\xff\x00\x00", 6);
    const struct {
        const char* what;
        std::uint32_t headerSize;
        std::uint32_t compression;
        std::uint32_t alphaMask;
        std::string colours;
    } cases[] = {
        {"the unused top bit", 124, 0, 0x8000, opaque},
        {"the unused top bit, in a 108-byte header", 108, 0, 0x8000, opaque},
        {"blue's and green's bits", 124, 0, 0x00ff, opaque},
        {"bits past the pixel's", 124, 0, 0xff000000, opaque},
        {"16 bits", 108, 0, 0xffff0000, opaque},
        {"none", 124, 0, 0, opaque},
        {"the top bit, with bit fields", 124, 3, 0x8000, std::string("\x00\x00\xff\xff\xff\x00\x00\x00", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bmp = bmpWithPixels({c.headerSize, 2, 1, 16, c.compression}, rows);
        bmp.replace(54, 16,
                    littleEndianBytes(0x7c00, 4) + littleEndianBytes(0x03e0, 4) + littleEndianBytes(0x001f, 4) +
                        littleEndianBytes(c.alphaMask, 4));
        const auto decoded = bmpDecodedPixels(bmp);
        if (!decoded) {
            ADD_FAILURE() << "fails: " << decoded.error();
            continue;
        }
        EXPECT_EQ(decoded->components, int(c.colours.size() / 2));
        EXPECT_EQ(decoded->bytes, c.colours);
    }
}

namespace {

enum class JpegScans { one, progressive, onePerComponent };

// A width x height RGB JPEG of varied colours as libjpeg writes it: arithmetic- or Huffman-coded, in one
// interleaved scan, progressive, or with each component in a scan of its own.
std::string writtenJpeg(int width, int height, bool arithmetic, JpegScans scans) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    info.arith_code = arithmetic ? TRUE : FALSE;
    const jpeg_scan_info componentScans[] = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    if (scans == JpegScans::progressive) jpeg_simple_progression(&info);
    if (scans == JpegScans::onePerComponent) {
        info.scan_info = componentScans;
        info.num_scans = 3;
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        for (std::size_t x = 0; x < row.size(); ++x) row[x] = JSAMPLE((x * x * 7 + info.next_scanline * 29) % 251);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string jpeg(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return jpeg;
}

// Where each scan's entropy-coded data begin and end in a JPEG: after its SOS segment, up to the next marker
// other than a restart marker or a stuffed 0xFF.
struct ScanData {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<ScanData> scanDataOf(const std::string& jpeg) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
    const auto endsData = [&](std::size_t i) {
        return at(i) == 0xff && at(i + 1) != 0x00 && (at(i + 1) < 0xd0 || at(i + 1) > 0xd7);
    };
    std::vector<ScanData> scans;
    std::size_t position = 2;  // past SOI; the writer's segments follow one another up to EOI
    while (at(position + 1) != 0xd9) {
        const unsigned char marker = at(position + 1);
        position += 2 + (std::size_t(at(position + 2)) << 8 | at(position + 3));
        if (marker != 0xda) continue;
        ScanData scan{position, position};
        while (!endsData(scan.end)) ++scan.end;
        scans.push_back(scan);
        position = scan.end;
    }
    return scans;
}

}  // namespace

// A JPEG whose bytes end inside its scan data or between its scans does not decode in full. libjpeg fills
// the rest: Huffman-coded data with a warning that fails it, arithmetic-coded data with zeros, as after a
// marker, and scans that never came with nothing. Each fails as cut short, at every length from its first
// scan's data to its last one's end (between scans, cuts inside a marker segment may fail with the reason
// libjpeg gives); a Huffman scan cut only in its last bytes may hold every code the decoder needs, so there
// the cuts are at the scans' ends. Whole, with or without trailing bytes, each loads.
TEST(Image, JpegCutInOrBetweenItsScansFails) {
    const struct {
        const char* what;
        bool arithmetic;
        JpegScans scans;
    } cases[] = {
        {"arithmetic-coded", true, JpegScans::one},
        {"arithmetic-coded progressive", true, JpegScans::progressive},
        {"arithmetic-coded, a scan per component", true, JpegScans::onePerComponent},
        {"progressive", false, JpegScans::progressive},
        {"a scan per component", false, JpegScans::onePerComponent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string jpeg = writtenJpeg(24, 24, c.arithmetic, c.scans);
        const auto scans = scanDataOf(jpeg);
        ASSERT_GE(scans.size(), c.scans == JpegScans::one ? 1u : 3u);
        EXPECT_EQ(Image::decodingFailure(jpeg), std::nullopt);
        EXPECT_EQ(Image::decodingFailure(jpeg + "trailing bytes"), std::nullopt);
        // The cuts that load, and those that fail for another reason than being cut short.
        std::string loaded;
        std::string otherReason;
        for (std::size_t i = 0; i < scans.size(); ++i) {
            const std::size_t last = i + 1 < scans.size() ? scans[i].end : scans[i].end - 1;
            for (std::size_t length = c.arithmetic ? scans[i].begin : last; length <= last; ++length) {
                const auto failure = Image::decodingFailure(std::string_view(jpeg).substr(0, length));
                if (!failure) {
                    loaded += " " + std::to_string(length);
                } else if (failure->find("the image data is cut short") == std::string::npos) {
                    otherReason += " " + std::to_string(length) + " (" + *failure + ")";
                }
            }
            // The marker segments between two scans.
            for (std::size_t length = scans[i].end; i + 1 < scans.size() && length < scans[i + 1].begin; ++length) {
                if (!Image::decodingFailure(std::string_view(jpeg).substr(0, length)))
                    loaded += " " + std::to_string(length);
            }
        }
        EXPECT_EQ(loaded, "") << "of " << jpeg.size() << " bytes";
        EXPECT_EQ(otherReason, "");
        // Without its EOI: a Huffman-coded image loads; arithmetic-coded data end only at a marker, so there the
        // decoder that reads ahead for one finds the bytes cut short.
        const auto withoutEnd = Image::decodingFailure(std::string_view(jpeg).substr(0, jpeg.size() - 2));
        EXPECT_EQ(withoutEnd, c.arithmetic ? std::optional<std::string>("the image data is cut short") : std::nullopt);
    }
}

namespace {

// A GIF of a width x height screen and frame, interlaced or not, whose image data draw pixels of colour 1
// (each a clear code and the colour, 3-bit codes) and end with the end code, in properly ended sub-blocks.
std::string gifDrawing(int width, int height, bool interlaced, int pixels) {
    std::vector<int> codes;
    for (int i = 0; i < pixels; ++i) codes.insert(codes.end(), {4, 1});
    codes.push_back(5);
    std::string data;
    std::uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
        bits |= std::uint32_t(code) << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8) data.push_back(char(bits & 0xff));
    }
    if (count > 0) data.push_back(char(bits));
    std::string blocks(1, '\x02');  // LZW code size
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::string piece = data.substr(i, 255);
        blocks += char(piece.size()) + piece;
    }
    const std::string size = littleEndianBytes(std::uint32_t(width), 2) + littleEndianBytes(std::uint32_t(height), 2);
    return "GIF89a" + size + std::string("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9) + std::string("\x2c\0\0\0\0", 5) +
           size + char(interlaced ? 0x40 : 0) + blocks + '\0' + "\x3b";
}

}  // namespace

// stb draws a GIF frame as far as its image data go and leaves the rest as the background; a frame whose data
// end before its last pixel, its sub-blocks ended as they should be, fails as cut short.
TEST(Image, GifFrameWhoseImageDataEndBeforeItsLastPixelFails) {
    const std::string shortFrame = "the image data is cut short: the frame's image data end before its last pixel";
    const struct {
        const char* what;
        std::string gif;
        std::string failure;  // empty when the first frame decodes
    } cases[] = {
        {"2 x 5, 10 pixels", gifDrawing(2, 5, false, 10), ""},
        {"2 x 5, 9 pixels", gifDrawing(2, 5, false, 9), shortFrame},
        {"2 x 5, 11 pixels", gifDrawing(2, 5, false, 11), ""},
        {"64 x 64, 10 pixels", gifDrawing(64, 64, false, 10), shortFrame},
        {"64 x 64, 4096 pixels", gifDrawing(64, 64, false, 4096), ""},
        {"interlaced 1 x 10, 10 pixels", gifDrawing(1, 10, true, 10), ""},
        {"interlaced 1 x 10, 9 pixels", gifDrawing(1, 10, true, 9), shortFrame},
        {"interlaced 3 x 9, 26 pixels", gifDrawing(3, 9, true, 26), shortFrame},
        {"no pixels", gifDrawing(2, 2, false, 0), shortFrame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectDecodingFailure(c.gif, c.failure);
    }
}

// Each field of a GIF that stb acts on before the first frame's image data is read first, and one of a value
// not read fails with its reason: stb takes the bytes after a graphic control extension of another size than
// 4 as blocks, and draws the pixels a frame leaves with a background colour past the colour table from
// entries it never read.
TEST(Image, GifFailsWithItsReasonWhereAFieldStbActsOnIsNotRead) {
    // A 1 x 1 frame on a 1 x 1 screen with a table of 2 colours; the frame's descriptor begins at byte 19.
    const std::string gif = gifDrawing(1, 1, false, 1);
    const auto patched = [](std::string bytes, std::size_t at, const std::string& patch) {
        return bytes.replace(at, patch.size(), patch);
    };
    const std::string control = std::string("\x21\xf9\x04\x01\x00\x00\x00\x00", 8);
    // The frame on a 2 x 2 screen, leaving 3 pixels to the background colour.
    const std::string onLargerScreen = patched(gif, 6, littleEndianBytes(2, 2) + littleEndianBytes(2, 2));
    // A frame's flags saying it has a table of 2 colours, and the table.
    const std::string localTable("\x80\x00\x00\x00\xff\xff\xff", 7);
    const struct {
        const char* what;
        std::string gif;
        std::string failure;  // empty when the first frame decodes
    } cases[] = {
        {"version 88a", patched(gif, 3, "88a"), "the GIF's version is not 87a or 89a"},
        {"a control extension of 4 bytes", gif.substr(0, 19) + control + gif.substr(19), ""},
        {"a control extension of 5 bytes",
         gif.substr(0, 19) + "\x21\xf9\x05" + std::string(5, '\x01') + '\0' + gif.substr(19),
         "the GIF's graphic control extension holds 5 bytes, not 4"},
        {"a frame past the screen's right edge", patched(onLargerScreen, 20, littleEndianBytes(2, 2)),
         "the GIF's first frame of 1 x 1 pixels at 2, 0 lies outside its 2 x 2 screen"},
        {"a frame past the screen's bottom edge", patched(gif, 26, littleEndianBytes(2, 2)),
         "the GIF's first frame of 1 x 2 pixels at 0, 0 lies outside its 1 x 1 screen"},
        {"no colour table", gif.substr(0, 10) + '\0' + gif.substr(11, 2) + gif.substr(19),
         "the GIF's first frame has no colour table"},
        {"a colour table of the frame's own",
         gif.substr(0, 10) + '\0' + gif.substr(11, 2) + gif.substr(19, 9) + localTable + gif.substr(29), ""},
        {"a background colour past the table", patched(onLargerScreen, 11, "\x05"),
         "the GIF's background colour 5 is past its 2-colour table"},
        {"a background colour in the table", patched(onLargerScreen, 11, "\x01"), ""},
        {"a background colour past the table, the frame covering the screen", patched(gif, 11, "\x05"), ""},
        {"an empty screen", gifDrawing(0, 0, false, 0), "the image has no pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Image::decodingFailure(c.gif), c.failure.empty() ? std::nullopt : std::optional(c.failure));
    }
    EXPECT_EQ(Image::fromHeader(patched(gif, 3, "88a")).error(), "the GIF's version is not 87a or 89a");
}
