// One event through Analytics::process with 5 before, 2 enrichment and 2 destination plugins installed, one
// before and one enrichment plugin changing the event, beside the baseline of copying that event once.
// The counter allocs/event counts every heap allocation per event; copy-allocs is what one copy of the
// event costs, so with two changing plugins the pass should cost three copies (the caller's event copied
// in, then one per change) and nothing more.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench/KitBenchmarkMain.h"
#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/Events/Context.h"
#include "orbelan/Analytics/Events/TrackEvent.h"
#include "orbelan/Analytics/Plugins/DestinationPlugin.h"
#include "platform/dispatch/RunLoop.h"

namespace {

std::atomic<std::int64_t> gAllocations{0};

}  // namespace

// The replacements pair with malloc and free; GCC, seeing free where it expects the library's delete,
// reports a mismatch that is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

using namespace orbelan;

class Passing final : public Plugin {
public:
    explicit Passing(PluginType type) : type_(type) {}
    PluginType type() const override { return type_; }

private:
    PluginType type_;
};

// Changes the event the way an enriching plugin does: a copy with one field set.
class Changing final : public Plugin {
public:
    explicit Changing(PluginType type) : type_(type) {}
    PluginType type() const override { return type_; }
    EventPtr<RawEvent> execute(EventPtr<RawEvent> event) override {
        auto changed = event->clone();
        changed->userId = "user-1";
        return changed;
    }

private:
    PluginType type_;
};

class Destination final : public DestinationPlugin {
public:
    explicit Destination(std::string key) : key_(std::move(key)) {}
    const std::string& key() const override { return key_; }

private:
    std::string key_;
};

// A stamped track event of ordinary size.
TrackEvent makeEvent() {
    TrackEvent event;
    event.anonymousId = "6C8F2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B";
    event.messageId = "0F1E2D3C-4B5A-4968-8776-5A4B3C2D1E0F";
    event.timestamp = "2026-12-14T05:00:00.123Z";
    event.integrations = JSON(JSON::Object{});
    event.context = JSON(JSON::Object{{"app", JSON(JSON::Object{{"name", JSON("Demo")}, {"build", JSON("42")}})},
                                      {"locale", JSON("en-GB")}});
    return event;
}

std::shared_ptr<Analytics> makeEngine() {
    // The context plugin's public-IP look-up would leave the machine: it stays unanswered here.
    Context::setIPLookup([](const Context::IPCompletion&) {});
    auto configuration = std::make_shared<Configuration>("bench-write-key");
    configuration->values.autoAddOrbelanDestination = false;
    configuration->values.trackApplicationLifecycleEvents = false;
    auto engine = Analytics::make(configuration);
    engine->setTimeline(std::make_shared<Timeline>());
    engine->add(std::make_shared<Changing>(PluginType::before));
    for (int i = 0; i < 4; ++i) engine->add(std::make_shared<Passing>(PluginType::before));
    engine->add(std::make_shared<Changing>(PluginType::enrichment));
    engine->add(std::make_shared<Passing>(PluginType::enrichment));
    for (const char* key : {"First", "Second"}) {
        auto destination = engine->add(std::make_shared<Destination>(key));
        engine->manuallyEnableDestination(*destination);
    }
    platform::RunLoop::main().runUntilIdle();
    return engine;
}

std::int64_t allocationsOfOneCopy(const TrackEvent& event) {
    const auto before = gAllocations.load();
    auto copy = event.clone();
    benchmark::DoNotOptimize(copy);
    return gAllocations.load() - before;
}

void BM_EventCopyBaseline(benchmark::State& state) {
    const TrackEvent event = makeEvent();
    const auto start = gAllocations.load();
    for (auto _ : state) {
        auto copy = event.clone();
        benchmark::DoNotOptimize(copy);
    }
    state.counters["allocs/event"] =
        static_cast<double>(gAllocations.load() - start) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EventCopyBaseline);

void BM_ProcessEvent(benchmark::State& state) {
    auto engine = makeEngine();
    const TrackEvent event = makeEvent();
    const auto start = gAllocations.load();
    for (auto _ : state) engine->process(event);
    state.counters["allocs/event"] =
        static_cast<double>(gAllocations.load() - start) / static_cast<double>(state.iterations());
    state.counters["copy-allocs"] = static_cast<double>(allocationsOfOneCopy(event));
    state.counters["goal-ns"] = 2000;
}
BENCHMARK(BM_ProcessEvent);

// The same pass for an event already shared by its caller: no copy on the way in.
void BM_ProcessSharedEvent(benchmark::State& state) {
    auto engine = makeEngine();
    const EventPtr<RawEvent> event = std::make_shared<TrackEvent>(makeEvent());
    const auto start = gAllocations.load();
    for (auto _ : state) engine->process(event);
    state.counters["allocs/event"] =
        static_cast<double>(gAllocations.load() - start) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProcessSharedEvent);

}  // namespace

ORBELAN_BENCHMARK_MAIN();
