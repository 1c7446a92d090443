#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/ImageReaders.h"

// libjpeg-turbo reports scan data that is cut short.
#include <jpeglib.h>  // after <cstdio>, whose FILE it uses
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace orbelan::platform {
namespace {

// Each scan of a progressive JPEG goes over the whole image again, a few bytes of scan costing a millisecond
// or more; encoders write about ten. The bound is libjpeg-turbo's own for callers that need one.
constexpr int kMaximumJpegScans = 500;

// The state of one JPEG decode, out of the setjmp frame as for PNG (PngReader.cpp). The source hands libjpeg all the
// bytes at once, and at their end a made-up EOI marker, noting that it ran out. An arithmetic decoder that asks
// for bytes past the end fails instead: it decodes the zeros that follow a marker as data, as the standard has
// it, so a scan cut anywhere would decode in full.
struct JpegDecode {
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    std::string_view bytes;
    bool ranOut = false;
    std::uint32_t componentsInScans = 0;  // a bit for each component some scan has held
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
        // Within a scan until its last row of blocks is read; the marker reader reads between scans.
        if (info->arith_code && info->input_iMCU_row < info->total_iMCU_rows) {
            of(info).failure = kImageCutShort;
            std::longjmp(of(info).jump, 1);
        }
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
            decode.failure = kImageCutShort;
        } else {
            char message[JMSG_LENGTH_MAX] = {};
            info->err->format_message(info, message);
            decode.failure = message;
        }
        std::longjmp(decode.jump, 1);
    }
    // The components of the scan being read.
    static void noteScanComponents(j_decompress_ptr info) {
        for (int i = 0; i < info->comps_in_scan; ++i) {
            of(info).componentsInScans |= 1u << info->cur_comp_info[i]->component_index;
        }
    }
    // Called as the decode goes on, after each scan's header among other times.
    static void monitor(j_common_ptr info) {
        const auto decompress = reinterpret_cast<j_decompress_ptr>(info);
        noteScanComponents(decompress);
        if (decompress->input_scan_number <= kMaximumJpegScans) return;
        auto& decode = of(info);
        decode.failure = "the image has more than " + std::to_string(kMaximumJpegScans) + " scans";
        std::longjmp(decode.jump, 1);
    }
    // libjpeg fills scan data that ends early with zeros and only warns; that is no whole image. Other
    // warnings pass: a missing EOI or stray bytes around the image data, and damage inside it that libjpeg
    // recovers from (a wrong restart marker, a bad Huffman code), which it conceals as browsers show it.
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

// Whether the scans read give the whole image: each component in a scan, and in a progressive image every
// coefficient of each to its last bit. A JPEG whose bytes end between two scans decodes from the earlier ones.
bool scansAreWhole(const jpeg_decompress_struct& info, const JpegDecode& decode) {
    if (decode.componentsInScans != (1u << info.num_components) - 1) return false;
    if (!info.progressive_mode) return true;
    for (int component = 0; component < info.num_components; ++component) {
        for (int coefficient = 0; coefficient < DCTSIZE2; ++coefficient) {
            if (info.coef_bits[component][coefficient] != 0) return false;
        }
    }
    return true;
}

bool decodeJpegRows(jpeg_decompress_struct& info, JpegDecode& decode) {
    if (setjmp(decode.jump)) return false;
    readJpegHeader(info, decode);
    // A progressive image or one of several scans is read whole here, scan by scan.
    jpeg_start_decompress(&info);
    JpegDecode::noteScanComponents(&info);
    decode.row.resize(std::size_t(info.output_width) * info.output_components);
    JSAMPROW rows[] = {decode.row.data()};
    while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
    // The last scanline has decoded the last of the scan data; what follows (EOI or not) is not read, unless
    // the bytes ended before the scans that complete the image.
    if (decode.ranOut && !scansAreWhole(info, decode)) {
        decode.failure = std::string(kImageCutShort) + ": its bytes end after scan " +
                         std::to_string(info.input_scan_number) + ", before its scans give the whole image";
        return false;
    }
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

}  // namespace

Expected<PixelSize, std::string> jpegHeaderSize(std::string_view bytes) { return readJpeg(bytes, readJpegFacts); }

Expected<PixelSize, std::string> jpegDecodedSize(std::string_view bytes) { return readJpeg(bytes, decodeJpegRows); }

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

}  // namespace orbelan::platform
