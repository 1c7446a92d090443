// Cost of the linear tracker's playback tick on a creative with 100 tracking events, 50 of them progress
// events, when nothing is due; beside it, a bare scan over the same events as the floor.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/KitBenchmarkMain.h"
#include "orbelan/VAST/VastTracker.h"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

// The replacements pair with malloc and free; GCC, seeing free where it expects the library's delete,
// reports a mismatch that is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace orbelan;

// 100 tracking events: 50 progress events due from 100 s on, 50 others; the ad lasts 200 s.
VastModel hundredEventAd() {
    VastLinearCreative linear;
    linear.duration = 200;
    for (int i = 0; i < 100; ++i) {
        VastTrackingEvent event;
        event.url = platform::URL::parse("http://127.0.0.1:1/e" + std::to_string(i));
        if (i % 2 == 0) {
            event.type = TrackingEventType::progress;
            event.offset = 100 + i;
        } else {
            event.type = TrackingEventType::pause;
        }
        linear.trackingEvents.push_back(std::move(event));
    }
    VastCreative creative;
    creative.linear = linear;
    VastAd ad;
    ad.id = "a";
    ad.creatives = {creative};
    VastModel model;
    model.ads = {ad};
    return model;
}

void reportAllocations(benchmark::State& state, std::size_t before) {
    state.counters["allocs/call"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

// The tick between quartiles with no progress event due: it scans every event and fires nothing.
void BM_UpdateProgressNothingDue(benchmark::State& state) {
    VastTracker tracker(hundredEventAd(), 0, false, {}, false);
    if (!tracker.trackAdStart("a")) state.SkipWithError("ad did not start");
    if (!tracker.updateProgress(51)) state.SkipWithError("tick refused");  // past the first quartile
    std::size_t before = allocations.load();
    double time = 51;
    for (auto _ : state) {
        time = time < 99 ? time + 0.001 : 51;
        benchmark::DoNotOptimize(tracker.updateProgress(time).hasValue());
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_UpdateProgressNothingDue);

// The floor: one pass over the same events testing each for an unfired, due progress event.
void BM_BaselineScanOfTheEvents(benchmark::State& state) {
    auto events = hundredEventAd().ads[0].creatives[0].linear->trackingEvents;
    std::size_t before = allocations.load();
    double time = 51;
    for (auto _ : state) {
        time = time < 99 ? time + 0.001 : 51;
        int due = 0;
        for (const auto& event : events) {
            due += event.type == TrackingEventType::progress && !event.tracked && event.url && *event.offset <= time;
        }
        benchmark::DoNotOptimize(due);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_BaselineScanOfTheEvents);

}  // namespace

ORBELAN_BENCHMARK_MAIN();
