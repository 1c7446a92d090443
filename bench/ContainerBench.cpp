// Decoding a large container configuration, as the set-up does once per start-up: 500 inventories
// with 10 bidding platforms each. Reports time per decode and the peak heap held while decoding
// (the document text excluded), beside simdjson's own DOM parse of the same bytes. The heap is counted
// in a decode of its own before the timed ones, so that counting adds nothing to the time.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <simdjson.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "SimdjsonBaseline.h"
#include "bench/KitBenchmarkMain.h"
#include "orbelan/Models/AdNetwork/Container.h"
#include "platform/json/Coding.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<std::int64_t> gLiveBytes{0};
std::atomic<std::int64_t> gPeakBytes{0};

void noteAllocated(void* p) {
    if (!gCounting.load(std::memory_order_relaxed)) return;
    const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t live = gLiveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = gPeakBytes.load(std::memory_order_relaxed);
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {}
}

// The replacements pair with malloc and free; GCC, seeing free where it expects the library's delete,
// reports a mismatch that is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void release(void* p) noexcept {
    if (p == nullptr) return;
    if (gCounting.load(std::memory_order_relaxed)) {
        gLiveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    noteAllocated(p);
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
#pragma GCC diagnostic pop

namespace {

using namespace orbelan;
namespace json = orbelan::platform::json;

constexpr int kInventories = 500;
constexpr int kPlatformsPerInventory = 10;

std::string platformJSON(int id, bool directory) {
    std::string text = R"({"id": )" + std::to_string(id) + R"(, "name": "dsp-)" + std::to_string(id) +
                       R"(", "credential": {"apiKey": "k-)" + std::to_string(id) +
                       R"("}, "domain": "dsp.example", "status": "active", "priority": 1)";
    if (directory) text += R"(, "bidding_url": "https://dsp)" + std::to_string(id) + R"(.example/openrtb2/auction")";
    return text + R"(, "direct_deal": 0, "header_bidding": 1})";
}

std::string containerJSON() {
    std::string text =
        R"({"id": 42, "core": {"url": "https://core.example/bid", "name": "core", "domain": "core.example",
        "type": "core"}, "name": "publisher", "status": "active", "url": "https://publisher.example", "first_party": true,
        "capping": {"blacklist": 0, "second": 1, "minute": 10, "hour": 100, "day": 1000}, "dsps": [)";
    for (int p = 0; p < kPlatformsPerInventory; ++p) text += (p ? ", " : "") + platformJSON(p, true);
    text += R"(], "inventories": [)";
    for (int i = 0; i < kInventories; ++i) {
        if (i) text += ", ";
        text += R"({"id": )" + std::to_string(1000 + i) + R"(, "cpm": 2, "format": "banner", "name": "unit-)" +
                std::to_string(i) + R"(", "status": "active", "type": "display", "floor_price": 0.35,
            "position_id": 1, "click_rate": 0, "fill_rate": 0, "dsps": [)";
        for (int p = 0; p < kPlatformsPerInventory; ++p) text += (p ? ", " : "") + platformJSON(p, false);
        text += R"(], "metadata": {"background_color": "#ffffff", "pass_back": "<div>house ad</div>", "width": 320,
            "height": 50, "mines": ["video/mp4", "video/webm"], "linearity": 1, "skip": 1, "skip_min": 5,
            "skip_after": 5, "protocols": [2, 3, 7], "assets": [{"id": 1, "title": {"len": 90}}],
            "responsive": true, "ad_close": true, "ad_close_delay": 3}})";
    }
    return text + "]}";
}

// The most heap held at once while text decodes, beyond what was held before: the live count is
// signed, since the decode may free blocks that were allocated before counting began.
std::int64_t peakHeapOfOneDecode(const std::string& text) {
    gLiveBytes.store(0);
    gPeakBytes.store(0);
    gCounting.store(true);
    {
        auto container = json::decodeText<Container>(text);
        benchmark::DoNotOptimize(container);
    }
    gCounting.store(false);
    return gPeakBytes.load();
}

void BM_DecodeContainer(benchmark::State& state) {
    // Held as a reader that fills its own buffer would hold it: with room for the parser's padding.
    std::string text = containerJSON();
    text.reserve(text.size() + platform::kJsonReadPadding);
    const std::int64_t peakHeap = peakHeapOfOneDecode(text);  // the first decode: it also sets up the reader
    bench::SimdjsonShare share(text);
    for (auto _ : state) {
        share.start();
        {  // the model's release is part of the cost
            auto container = json::decodeText<Container>(text);
            if (!container || container->inventories.size() != kInventories) state.SkipWithError("decoding failed");
            benchmark::DoNotOptimize(container);
        }
        share.stop();
    }
    share.report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["document_bytes"] = static_cast<double>(text.size());
    state.counters["peak_heap_bytes"] = static_cast<double>(peakHeap);
}
BENCHMARK(BM_DecodeContainer)->Unit(benchmark::kMillisecond);

void BM_SimdjsonParseOnly(benchmark::State& state) {
    const std::string text = containerJSON();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto document = parser.parse(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SimdjsonParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace

ORBELAN_BENCHMARK_MAIN();
