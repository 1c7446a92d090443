// The decode of a PNG that claims 1 x 1 pixels and whose image data inflate to 256 MB (a 256 KB body), and of
// a 54-byte BMP header that claims 4096 x 4096 pixels of 24 bits and holds none. Beside them, the baseline:
// the decode of an honest 1 x 1 PNG. A decode stops just past the size its header claims, and a BMP body too
// short for its pixel data fails before the image is made, so each should cost no more than a small multiple
// of the baseline, not the time of inflating 256 MB or of filling a 48 MB image. Then whole images of the
// formats read with stb, 64 x 64: a 24-bit BMP, an 8-bit BMP with its palette, and a GIF.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/KitBenchmarkMain.h"
#include "orbelan/Ads/Images/Image.h"
#include "platform/testing/PngFixtures.h"

namespace {

using orbelan::Image;

std::vector<std::uint8_t> onePixelPng(std::size_t imageDataSize) {
    const std::string png = orbelan::testing::pngOfZeroImageData(1, 1, 8, 2, false, imageDataSize);
    return {png.begin(), png.end()};
}

void decode(benchmark::State& state, const std::vector<std::uint8_t>& bytes, bool expected) {
    for (auto _ : state) {
        auto image = Image::decode(bytes, Image::Limits{});
        if (image.hasValue() != expected) state.SkipWithError("unexpected outcome");
        benchmark::DoNotOptimize(image);
    }
}

void BM_DecodeOnePixelBaseline(benchmark::State& state) {
    static const auto bytes = onePixelPng(4);
    decode(state, bytes, true);
}
BENCHMARK(BM_DecodeOnePixelBaseline)->Unit(benchmark::kMicrosecond);

void BM_DecodeOnePixelInflatingTo256MB(benchmark::State& state) {
    static const auto bytes = onePixelPng(std::size_t(256) << 20);
    state.counters["body KB"] = double(bytes.size()) / 1024;
    decode(state, bytes, false);
}
BENCHMARK(BM_DecodeOnePixelInflatingTo256MB)->Unit(benchmark::kMicrosecond);

void BM_DecodeBmpHeaderClaiming4096x4096(benchmark::State& state) {
    // The file header (pixel data at byte 54), then the info header: 4096 x 4096, one plane, 24 bits.
    static const std::string header =
        std::string("BM\x36\x00\x00\x03\x00\x00\x00\x00\x36\x00\x00\x00", 14) +
        std::string("\x28\x00\x00\x00\x00\x10\x00\x00\x00\x10\x00\x00\x01\x00\x18\x00", 16) + std::string(24, '\0');
    static const std::vector<std::uint8_t> bytes(header.begin(), header.end());
    decode(state, bytes, false);
}
BENCHMARK(BM_DecodeBmpHeaderClaiming4096x4096)->Unit(benchmark::kMicrosecond);

std::string littleEndian(std::uint32_t value, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
    return out;
}

// A 64 x 64 BMP with a 40-byte header, its palette of paletteEntries and rows of varied pixels.
std::vector<std::uint8_t> bmp64x64(int bitsPerPixel, int paletteEntries) {
    constexpr std::uint32_t kSide = 64;
    const std::uint32_t rowSize = (kSide * std::uint32_t(bitsPerPixel) + 31) / 32 * 4;
    const std::uint32_t offset = 54 + 4 * std::uint32_t(paletteEntries);
    std::string bmp = "BM" + littleEndian(offset + rowSize * kSide, 4) + littleEndian(0, 4) + littleEndian(offset, 4) +
                      littleEndian(40, 4) + littleEndian(kSide, 4) + littleEndian(kSide, 4) + littleEndian(1, 2) +
                      littleEndian(std::uint32_t(bitsPerPixel), 2) + std::string(24, '\0');
    for (int i = 0; i < paletteEntries; ++i) bmp += littleEndian(std::uint32_t(i) * 0x010203u, 4);
    for (std::uint32_t i = 0; i < rowSize * kSide; ++i) bmp.push_back(char((i * 7) % 251));
    return {bmp.begin(), bmp.end()};
}

void BM_DecodeBmp24Bit64x64(benchmark::State& state) {
    static const auto bytes = bmp64x64(24, 0);
    decode(state, bytes, true);
}
BENCHMARK(BM_DecodeBmp24Bit64x64)->Unit(benchmark::kMicrosecond);

void BM_DecodeBmp8BitPalette64x64(benchmark::State& state) {
    static const auto bytes = bmp64x64(8, 256);
    decode(state, bytes, true);
}
BENCHMARK(BM_DecodeBmp8BitPalette64x64)->Unit(benchmark::kMicrosecond);

void BM_DecodeGif64x64(benchmark::State& state) {
    // Each pixel a clear code and colour 1, in 3-bit codes, then the end code; sub-blocks of 255 bytes.
    static const auto bytes = [] {
        std::string data;
        std::uint32_t bits = 0;
        int count = 0;
        const auto put = [&](std::uint32_t code) {
            bits |= code << count;
            for (count += 3; count >= 8; count -= 8, bits >>= 8) data.push_back(char(bits & 0xff));
        };
        for (int i = 0; i < 64 * 64; ++i) {
            put(4);
            put(1);
        }
        put(5);
        if (count > 0) data.push_back(char(bits));
        std::string gif = "GIF89a" + littleEndian(64, 2) + littleEndian(64, 2) + std::string("\x80\0\0", 3) +
                          std::string("\0\0\0\xff\xff\xff", 6) + std::string("\x2c\0\0\0\0", 5) + littleEndian(64, 2) +
                          littleEndian(64, 2) + std::string("\0\x02", 2);
        for (std::size_t i = 0; i < data.size(); i += 255) {
            const std::string piece = data.substr(i, 255);
            gif += char(piece.size()) + piece;
        }
        gif += std::string("\0\x3b", 2);
        return std::vector<std::uint8_t>(gif.begin(), gif.end());
    }();
    decode(state, bytes, true);
}
BENCHMARK(BM_DecodeGif64x64)->Unit(benchmark::kMicrosecond);

}  // namespace

ORBELAN_BENCHMARK_MAIN();
