#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/testing/PngFixtures.h"
#include "platform/ui/Image.h"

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
// masks, 40 has them follow it), pixel size and format, palette and a gap before the pixels.
struct BmpShape {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    int bitsPerPixel = 24;
    std::uint32_t compression = 0;
    int paletteEntries = 0;
    std::size_t gap = 0;
};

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
        info += littleEndianBytes(shape.compression, 4) + std::string(20, '\0');
    }
    const std::string masks = littleEndianBytes(0x00ff0000, 4) + littleEndianBytes(0x0000ff00, 4) +
                              littleEndianBytes(0x000000ff, 4) + littleEndianBytes(0xff000000, 4);
    if (shape.headerSize > 40) info += masks + std::string(shape.headerSize - 56, '\0');
    if (shape.headerSize == 40 && shape.compression == 3) info += masks.substr(0, 12);
    const std::string palette(std::size_t(shape.paletteEntries) * (os2 ? 3 : 4), '\x40');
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
        {"8-bit with a gap between its palette and pixels", {40, 5, 1, 8, 0, 16, 8}, 8},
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
    // Run-length encoded pixels may take fewer bytes than the image; stb does not read them, and says so.
    const auto encoded = Image::decodingFailure(bmpOf({40, 8, 8, 8, 1, 256}, 4));
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(encoded->find("cut short"), std::string::npos) << *encoded;
    EXPECT_NE(encoded->find("RLE"), std::string::npos) << *encoded;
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
        // stb gives no reason of its own for an LZW code size above 12.
        {"an LZW code size of 13", screen + colours + descriptor + '\x0d' + data.substr(1), "corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectDecodingFailure(c.bytes, c.failure);
    }
}
