#include "platform/ui/Image.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Expected.h"

// PNG and JPEG are read with libpng and libjpeg-turbo, which report image data that is cut short or too
// long; GIF and BMP, whose decoders stop at the size their headers claim, with stb. Each format's header is
// read by the decoder that decodes it, and stb is built with its GIF and BMP readers alone, so no other of
// its readers sees a byte.
#include <jpeglib.h>  // after <cstdio>, whose FILE it uses
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>
#include <zlib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace orbelan::platform {
namespace {

constexpr const char* kCutShort = "the image data is cut short";
constexpr const char* kNoImageFormat = "the bytes are not a PNG, JPEG, GIF or BMP image";
// Each scan of a progressive JPEG goes over the whole image again, a few bytes of scan costing a millisecond
// or more; encoders write about ten. The bound is libjpeg-turbo's own for callers that need one.
constexpr int kMaximumJpegScans = 500;

std::uint32_t bigEndianAt(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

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

// A header's facts: the size in pixels it claims.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class ImageFormat { none, png, jpeg, gif, bmp };

// The format the bytes begin as; each is read only by its own decoder.
ImageFormat formatOf(std::string_view bytes) {
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return ImageFormat::png;
    // No other format begins with 0xFF; libjpeg says what is wrong with one that is no JPEG.
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0xff) return ImageFormat::jpeg;
    if (bytes.substr(0, 4) == "GIF8") return ImageFormat::gif;
    if (bytes.substr(0, 2) == "BM") return ImageFormat::bmp;
    return ImageFormat::none;
}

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
    if (reader.pastEnd) return Unexpected(std::string(kCutShort));
    if (!done) return Unexpected(stbFailure());
    // The header of a BMP stored top-down gives a negative height, which stb's header read passes on.
    const auto magnitude = [](int value) { return static_cast<std::uint32_t>(std::abs(std::int64_t(value))); };
    return PixelSize{magnitude(width), magnitude(height)};
}

// Why a read failed; none when it did not.
std::optional<std::string> failureOf(Expected<PixelSize, std::string> read) {
    if (read) return std::nullopt;
    return std::move(read).error();
}

// stb makes the whole image before it reads a pixel, so a header alone would buy the memory it claims. An
// uncompressed BMP's pixel data have a known size, rows of whole 4-byte words from the offset its file
// header gives, so a body that holds less fails first. RLE and other compressions are left to stb, which
// refuses them.
std::optional<std::string> bmpPixelDataShortfall(std::string_view bytes) {
    constexpr std::size_t kFileHeader = 14;
    if (bytes.size() < kFileHeader + 4) return kCutShort;
    const std::uint32_t offset = littleEndianAt(bytes, 10, 4);
    const std::uint32_t headerSize = littleEndianAt(bytes, kFileHeader, 4);
    // The 12-byte OS/2 header has 16-bit sizes; the others (those stb reads) 32-bit ones, and a negative
    // height for rows stored top-down.
    const bool os2 = headerSize == 12;
    if (!os2 && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124) return std::nullopt;
    if (bytes.size() < kFileHeader + (os2 ? 12 : 20)) return kCutShort;
    const std::uint64_t width = littleEndianAt(bytes, 18, os2 ? 2 : 4);
    const std::int64_t height =
        os2 ? std::int64_t(littleEndianAt(bytes, 20, 2)) : std::int64_t(std::int32_t(littleEndianAt(bytes, 22, 4)));
    const std::uint32_t bitsPerPixel = littleEndianAt(bytes, os2 ? 24 : 28, 2);
    const std::uint32_t compression = os2 ? 0 : littleEndianAt(bytes, 30, 4);
    constexpr std::uint32_t kRgb = 0;
    constexpr std::uint32_t kBitFields = 3;
    if (compression != kRgb && compression != kBitFields) return std::nullopt;
    // The masks of bit fields follow the 40- and 56-byte headers, and stb reads the pixels from where they end
    // when the offset points inside the headers.
    const std::uint64_t masks = compression == kBitFields && (headerSize == 40 || headerSize == 56) ? 12 : 0;
    const std::uint64_t start = std::max<std::uint64_t>(offset, kFileHeader + std::uint64_t(headerSize) + masks);
    const std::uint64_t rowSize = (width * bitsPerPixel + 31) / 32 * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    // The bytes hold every row when the rows fit in what follows the start (asked so, nothing overflows).
    if (start <= bytes.size() && (rows == 0 || rowSize <= (bytes.size() - start) / rows)) return std::nullopt;
    return std::string(kCutShort) + ": its header claims " + std::to_string(rows) + " rows of " +
           std::to_string(rowSize) + " bytes from byte " + std::to_string(start) + ", and the image ends at byte " +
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
    if (bytes.size() < kScreenEnd) return kCutShort;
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
    return kCutShort;
}

std::optional<std::string> stbDecodingFailure(std::string_view bytes, ImageFormat format) {
    auto shortfall = format == ImageFormat::bmp ? bmpPixelDataShortfall(bytes) : gifFirstFrameShortfall(bytes);
    if (shortfall) return shortfall;
    return failureOf(readWithStb(bytes, true));
}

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
    if (decode.bytes.size() - decode.position < size) png_error(png, kCutShort);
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

// The state of one JPEG decode, out of the setjmp frame as for PNG. The source hands libjpeg all the bytes
// at once, and at their end a made-up EOI marker, noting that it ran out.
struct JpegDecode {
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    std::string_view bytes;
    bool ranOut = false;
    std::string failure;
    std::vector<JSAMPLE> row;

    static JpegDecode& of(j_common_ptr info) { return *static_cast<JpegDecode*>(info->client_data); }
    static JpegDecode& of(j_decompress_ptr info) { return *static_cast<JpegDecode*>(info->client_data); }

    static void start(j_decompress_ptr info) {
        info->src->next_input_byte = reinterpret_cast<const JOCTET*>(of(info).bytes.data());
        info->src->bytes_in_buffer = of(info).bytes.size();
    }
    static boolean refill(j_decompress_ptr info) {
        static const JOCTET kEndOfImage[] = {0xff, JPEG_EOI};
        of(info).ranOut = true;
        info->src->next_input_byte = kEndOfImage;
        info->src->bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    static void skip(j_decompress_ptr info, long count) {
        if (count <= 0) return;
        if (static_cast<unsigned long>(count) > info->src->bytes_in_buffer) {
            refill(info);
            return;
        }
        info->src->next_input_byte += count;
        info->src->bytes_in_buffer -= count;
    }
    static void finish(j_decompress_ptr) {}

    [[noreturn]] static void fail(j_common_ptr info) {
        auto& decode = of(info);
        if (decode.ranOut) {
            decode.failure = kCutShort;
        } else {
            char message[JMSG_LENGTH_MAX] = {};
            info->err->format_message(info, message);
            decode.failure = message;
        }
        std::longjmp(decode.jump, 1);
    }
    // Called as the decode goes on, after each scan's header among other times.
    static void monitor(j_common_ptr info) {
        if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMaximumJpegScans) return;
        auto& decode = of(info);
        decode.failure = "the image has more than " + std::to_string(kMaximumJpegScans) + " scans";
        std::longjmp(decode.jump, 1);
    }
    // libjpeg fills scan data that ends early with zeros and only warns; that is no whole image. Other
    // warnings (a missing EOI among them) are about bytes around the image data and pass.
    static void warn(j_common_ptr info, int level) {
        if (level < 0 && info->err->msg_code == JWRN_HIT_MARKER) fail(info);
    }
};

// Reads the marker segments up to the first scan's header. Called in the frame of the caller's setjmp.
void readJpegHeader(jpeg_decompress_struct& info, JpegDecode& decode) {
    jpeg_create_decompress(&info);
    decode.source.init_source = &JpegDecode::start;
    decode.source.fill_input_buffer = &JpegDecode::refill;
    decode.source.skip_input_data = &JpegDecode::skip;
    decode.source.resync_to_restart = &jpeg_resync_to_restart;
    decode.source.term_source = &JpegDecode::finish;
    info.src = &decode.source;
    decode.progress.progress_monitor = &JpegDecode::monitor;
    info.progress = &decode.progress;
    jpeg_read_header(&info, TRUE);
}

bool readJpegFacts(jpeg_decompress_struct& info, JpegDecode& decode) {
    if (setjmp(decode.jump)) return false;
    readJpegHeader(info, decode);
    return true;
}

bool decodeJpegRows(jpeg_decompress_struct& info, JpegDecode& decode) {
    if (setjmp(decode.jump)) return false;
    readJpegHeader(info, decode);
    jpeg_start_decompress(&info);
    decode.row.resize(std::size_t(info.output_width) * info.output_components);
    JSAMPROW rows[] = {decode.row.data()};
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
    // The last scanline has decoded the last of the scan data; what follows (EOI or not) is not read.
    return true;
}

// Runs one read of bytes by libjpeg: the header's facts, or the reason it failed.
Expected<PixelSize, std::string> readJpeg(std::string_view bytes, bool (*read)(jpeg_decompress_struct&, JpegDecode&)) {
    JpegDecode decode;
    decode.bytes = bytes;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&decode.errors);
    decode.errors.error_exit = &JpegDecode::fail;
    decode.errors.emit_message = &JpegDecode::warn;
    info.client_data = &decode;
    const bool done = read(info, decode);
    const PixelSize size{info.image_width, info.image_height};
    // Safe on a struct that jpeg_create_decompress never filled in, as it is zeroed.
    jpeg_destroy_decompress(&info);
    if (!done) return Unexpected(decode.failure.empty() ? std::string("the JPEG is corrupt") : decode.failure);
    return size;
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

Expected<Image, std::string> Image::fromHeader(std::string bytes, double scale) {
    if (!(scale > 0)) return Unexpected(std::string("the scale is not above zero"));
    Expected<PixelSize, std::string> size = Unexpected(std::string(kNoImageFormat));
    switch (formatOf(bytes)) {
        case ImageFormat::png: size = readPng(bytes, readPngHeader); break;
        case ImageFormat::jpeg: size = readJpeg(bytes, readJpegFacts); break;
        case ImageFormat::gif:
        case ImageFormat::bmp: size = readWithStb(bytes, false); break;
        case ImageFormat::none: break;
    }
    if (!size) return Unexpected(std::move(size).error());
    if (size->width == 0 || size->height == 0) return Unexpected(std::string("the image has no pixels"));
    Image image;
    image.size = {size->width / scale, size->height / scale};
    image.scale = scale;
    image.data = std::make_shared<const std::string>(std::move(bytes));
    return image;
}

std::optional<Image> Image::fromData(std::string bytes, double scale) {
    auto image = fromHeader(std::move(bytes), scale);
    if (!image) return std::nullopt;
    return std::move(*image);
}

std::optional<std::string> Image::decodingFailure(std::string_view bytes) {
    switch (const auto format = formatOf(bytes)) {
        case ImageFormat::png: return failureOf(readPng(bytes, decodePngRows));
        case ImageFormat::jpeg: return failureOf(readJpeg(bytes, decodeJpegRows));
        case ImageFormat::gif:
        case ImageFormat::bmp: return stbDecodingFailure(bytes, format);
        case ImageFormat::none: break;
    }
    return bytes.empty() ? "no bytes" : kNoImageFormat;
}

std::optional<std::size_t> Image::encodedEnd(std::string_view bytes) {
    if (auto end = pngChunksEnd(bytes)) return end;
    // GIF and BMP have none: the decoder reads a GIF's first frame only, so the end of its last frame is
    // not known without reading every frame, and a BMP's stated file size is often zero or wrong.
    return jpegSegmentsEnd(bytes);
}

}  // namespace orbelan::platform
