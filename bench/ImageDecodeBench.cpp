// The decode of a PNG that claims 1 x 1 pixels and whose image data inflate to 256 MB (a 256 KB body), and of
// a 54-byte BMP header that claims 4096 x 4096 pixels of 24 bits and holds none. Beside them, the baseline:
// the decode of an honest 1 x 1 PNG. A decode stops just past the size its header claims, and a BMP body too
// short for its pixel data fails before the image is made, so each should cost no more than a small multiple
// of the baseline, not the time of inflating 256 MB or of filling a 48 MB image.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
