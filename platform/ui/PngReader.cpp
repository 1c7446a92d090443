#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ImageReaders.h"

// libpng reports image data that is cut short or too long.
#include <png.h>
#include <zlib.h>

namespace orbelan::platform {
namespace {

// The state of one PNG decode, kept out of the frame that calls setjmp so that a longjmp skips nothing
// that needs destroying.
struct PngDecode {
    std::string_view bytes;
    std::size_t position = 0;
    std::string failure;
    std::vector<png_byte> row;
};

void readPngBytes(png_structp png, png_bytep data, std::size_t size) {
    auto& decode = *static_cast<PngDecode*>(png_get_io_ptr(png));
    if (decode.bytes.size() - decode.position < size) png_error(png, kImageCutShort);
    std::memcpy(data, decode.bytes.data() + decode.position, size);
    decode.position += size;
}

[[noreturn]] void failPng(png_structp png, png_const_charp message) {
    static_cast<PngDecode*>(png_get_error_ptr(png))->failure = message ? message : "";
    png_longjmp(png, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// How many bytes the image data of a PNG inflates to: for each row a filter byte and the row's pixels, and
// for an interlaced image the rows of each of its seven passes.
std::uint64_t pngImageDataSize(png_structp png, png_infop info) {
    const std::uint64_t width = png_get_image_width(png, info);
    const std::uint64_t height = png_get_image_height(png, info);
    const std::uint64_t bitsPerPixel = std::uint64_t(png_get_channels(png, info)) * png_get_bit_depth(png, info);
    const auto rowsSize = [&](std::uint64_t columns, std::uint64_t rows) -> std::uint64_t {
        return columns == 0 || rows == 0 ? 0 : rows * ((columns * bitsPerPixel + 7) / 8 + 1);
    };
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_ADAM7) return rowsSize(width, height);
    std::uint64_t size = 0;
    for (int pass = 0; pass < 7; ++pass) size += rowsSize(PNG_PASS_COLS(width, pass), PNG_PASS_ROWS(height, pass));
    return size;
}

// Inflates the IDAT chunks' data, into a small buffer, as far as one buffer past the size the header claims.
// libpng inflates all of it after the last row before it says the data was too long, and a small body can
// inflate to gigabytes. A stream that is malformed or cut short is left for libpng to report.
std::optional<std::string> pngImageDataOverrun(std::string_view bytes, std::uint64_t claimed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    std::array<unsigned char, 16 * 1024> scratch{};
    std::uint64_t inflated = 0;
    bool inImageData = false;
    bool over = false;
    int status = Z_OK;
    std::size_t position = 8;  // past the signature
    while (!over && status == Z_OK && bytes.size() - position >= 12) {
        const std::size_t length = bigEndianAt(bytes, position, 4);
        if (length > bytes.size() - position - 12) break;
        const bool imageData = bytes.substr(position + 4, 4) == "IDAT";
        if (inImageData && !imageData) break;  // the image data are consecutive IDAT chunks
        inImageData = imageData;
        if (imageData) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + position + 8));
            stream.avail_in = static_cast<uInt>(length);
            do {
                stream.next_out = scratch.data();
                stream.avail_out = static_cast<uInt>(scratch.size());
                status = inflate(&stream, Z_NO_FLUSH);
                inflated += scratch.size() - stream.avail_out;
                over = inflated > claimed;
            } while (!over && status == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
            if (status == Z_BUF_ERROR) status = Z_OK;  // this chunk is used up; the next one goes on
        }
        position += 12 + length;
    }
    inflateEnd(&stream);
    if (!over) return std::nullopt;
    return "the image data inflates past the " + std::to_string(claimed) + " bytes its header claims";
}

// Reads the chunks before the image data: the signature, IHDR and the rest up to the first IDAT. Called in
// the frame of the caller's setjmp.
void readPngInfo(png_structp png, png_infop info, PngDecode& decode) {
    // Ancillary chunks say nothing about the pixels; left unread, none of them is inflated or kept.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_read_fn(png, &decode, readPngBytes);
    png_read_info(png, info);
}

bool readPngHeader(png_structp png, png_infop info, PngDecode& decode) {
    if (setjmp(png_jmpbuf(png))) return false;
    readPngInfo(png, info, decode);
    return true;
}

// Decodes every row into one row buffer; false with decode.failure set when libpng or the check above
// refuses the bytes.
bool decodePngRows(png_structp png, png_infop info, PngDecode& decode) {
    if (setjmp(png_jmpbuf(png))) return false;
    readPngInfo(png, info, decode);
    if (auto overrun = pngImageDataOverrun(decode.bytes, pngImageDataSize(png, info))) {
        decode.failure = std::move(*overrun);
        return false;
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    decode.row.resize(png_get_rowbytes(png, info));
    const png_uint_32 height = png_get_image_height(png, info);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, decode.row.data(), nullptr);
    }
    // The last row has checked the end of the image data; the chunks after it (IEND among them) are not read.
    return true;
}

// Runs one read of bytes by libpng: the header's facts, or the reason it failed.
Expected<PixelSize, std::string> readPng(std::string_view bytes, bool (*read)(png_structp, png_infop, PngDecode&)) {
    PngDecode decode;
    decode.bytes = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, failPng, ignorePngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Unexpected(std::string("out of memory"));
    }
    const bool done = read(png, info, decode);
    const PixelSize size{png_get_image_width(png, info), png_get_image_height(png, info)};
    png_destroy_read_struct(&png, &info, nullptr);
    if (!done) return Unexpected(decode.failure.empty() ? std::string("the PNG is corrupt") : decode.failure);
    return size;
}

}  // namespace

Expected<PixelSize, std::string> pngHeaderSize(std::string_view bytes) { return readPng(bytes, readPngHeader); }

Expected<PixelSize, std::string> pngDecodedSize(std::string_view bytes) { return readPng(bytes, decodePngRows); }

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

}  // namespace orbelan::platform
