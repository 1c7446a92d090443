#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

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
        const auto failure = Image::decodingFailure(c.png);
        if (c.failure.empty()) {
            EXPECT_EQ(failure, std::nullopt);
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_NE(failure->find(c.failure), std::string::npos) << *failure;
        }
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
