// The decode of a PNG that claims 1 x 1 pixels and whose image data inflate to 256 MB (a 256 KB body).
// Beside it, the baseline: the decode of an honest 1 x 1 PNG. A decode stops just past the size its header
// claims, so the bomb should cost no more than a small multiple of the baseline (reading its body), not
// the time of inflating 256 MB.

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

}  // namespace

BENCHMARK_MAIN();
