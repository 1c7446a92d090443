// Building and encoding the bid request of one banner ad load, as the ad pipeline does it for the
// exchange's own endpoint: time and heap allocations per request, and the encoding alone.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/KitBenchmarkMain.h"
#include "orbelan/Models/OpenRTB/BidRequest.h"
#include "platform/foundation/Bundle.h"
#include "platform/json/Coding.h"
#include "platform/system/UUID.h"

namespace {

std::atomic<std::size_t> gAllocations{0};

}  // namespace

// The replacements pair with malloc and free; GCC, seeing free where it expects the library's delete,
// reports a mismatch that is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace orbelan;

// About 10 KB of context: 100 members, each a 90-character text.
JSON largeContext() {
    JSON::Object object;
    for (int i = 0; i < 100; ++i) object.emplace("key" + std::to_string(i), std::string(90, 'a' + i % 26));
    return JSON(std::move(object));
}

BidRequest build(const std::optional<JSON>& context) {
    // Set member by member: the models hold many optional members, of which a request sets a few.
    Format format;
    format.width = 320;
    format.height = 50;
    Banner banner;
    banner.formats = std::vector<Format>{format};
    Impression::Extension::QuorvantAd quorvantAd;
    quorvantAd.headerBids = std::vector<std::string>{};
    quorvantAd.containerID = 1234;
    quorvantAd.inventoryID = 5678;
    Impression::Extension impressionExtension;
    impressionExtension.preBid = PreBid{};
    impressionExtension.quorvantAds = std::move(quorvantAd);
    impressionExtension.context = context;
    Impression impression;
    impression.id = platform::uuidString();
    impression.secure = 1;
    impression.banner = std::move(banner);
    impression.ext = std::move(impressionExtension);

    BidRequest request;
    request.impression = {std::move(impression)};
    request.app = ApplicationInfo::build();
    request.device = Device::build();
    User user;
    user.id = platform::uuidString();
    user.gender = User::Gender::other;
    request.user = std::move(user);
    Source source;
    source.transactionID = platform::uuidString();
    request.source = std::move(source);
    BidRequest::Extension requestExtension;
    requestExtension.context = context;
    request.ext = std::move(requestExtension);
    return request;
}

std::string encode(const BidRequest& request) {
    auto text = platform::json::encodeText(request);
    return text ? std::move(*text) : std::string();
}

// Building reads the device's facts from the platform each time; encodeOnly times the JSON part alone.
void run(benchmark::State& state, const std::optional<JSON>& context, bool encodeOnly = false) {
    platform::Bundle::setMain({{"CFBundleName", "Bench"},
                               {"CFBundleShortVersionString", "1.0"},
                               {"CFBundleIdentifier", "com.example.bench"}});
    std::size_t bytes = 0;
    const BidRequest built = build(context);
    const std::size_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        std::string text = encodeOnly ? encode(built) : encode(build(context));
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    const std::size_t allocations = gAllocations.load(std::memory_order_relaxed) - before;
    state.counters["allocs/request"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.counters["bytes"] = static_cast<double>(bytes);
    platform::Bundle::setMain({});
}

void BM_BannerBidRequest(benchmark::State& state) { run(state, std::nullopt); }
void BM_BannerBidRequestWith10KBContext(benchmark::State& state) { run(state, largeContext()); }
void BM_EncodeBuiltBannerBidRequest(benchmark::State& state) { run(state, std::nullopt, true); }

}  // namespace

BENCHMARK(BM_BannerBidRequest);
BENCHMARK(BM_BannerBidRequestWith10KBContext);
BENCHMARK(BM_EncodeBuiltBannerBidRequest);

ORBELAN_BENCHMARK_MAIN();
