/*
 * Builds a PNG in memory from its signature and three chunks: the header, the image data as one
 * zlib stream and the end marker. The caller's numbers go into the header unchecked, so the
 * claimed size and the real amount of image data can disagree.
 */
#include "platform/testing/PngFixtures.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

namespace orbelan::testing {
namespace {

void appendBigEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xff));
}

void appendChunk(std::string& png, const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    // The length counts the data alone, while the checksum covers type and data together: IEND has
    // length 0 and a checksum over its four letters.
    appendBigEndian32(png, std::uint32_t(data.size()));
    png += typed;
    appendBigEndian32(png, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
}

// Zeros compressed a piece at a time, so that gigabytes of them take no more memory than a piece.
std::string deflatedZeros(std::size_t size) {
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const std::vector<unsigned char> zeros(64 * 1024, 0);
    std::array<unsigned char, 64 * 1024> out{};
    std::string compressed;
    std::size_t left = size;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // For 150,000 zeros the pieces are 65,536, 65,536 and 18,928; the last leaves nothing
        // over, which switches deflate to Z_FINISH.
        const std::size_t piece = std::min(left, zeros.size());
        left -= piece;
        stream.next_in = const_cast<unsigned char*>(zeros.data());
        stream.avail_in = uInt(piece);
        // A full output buffer may mean that deflate holds more, so it is called again until it
        // leaves room.
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return compressed;
}

}  // namespace

std::string pngOfZeroImageData(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, bool interlaced,
                               std::size_t imageDataSize) {
    std::string header;
    appendBigEndian32(header, width);
    appendBigEndian32(header, height);
    header += {char(bitDepth), char(colourType), '\0', '\0', char(interlaced ? 1 : 0)};
    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", deflatedZeros(imageDataSize));
    appendChunk(png, "IEND", "");
    return png;
}

}  // namespace orbelan::testing
