// An event through the engine with the kit's own plugins (context, device token, lifecycle) and the
// built-in destination, which appends it to the batch files and flushes every 20 events to a loopback
// collector. Beside it, the baseline: appending the same event text to a file with one write(2).
//
// BM_Track times each call on the caller's thread and reports p50 and p99 (ns) over 100,000 events, the
// sustained events per second, the bytes that reached the batch files per event, and the heap allocations
// the caller's thread made per event.
// BM_OrbelanTrack does the same through the public call a host makes, Orbelan::track(name, 5 properties),
// after Orbelan::start: the properties' conversion, the stamping and the plugins all count.
// BM_TrackCollectorDown sends 2,000,000 events while the collector's port is closed, so that the batch files
// pile up: it reports the wall-clock time of the first and of the last 100,000 events and their ratio
// (slowdown, to stay within 1.5: a backlog must not slow every event), events per wall-clock second, and
// rss-growth-kb (resident memory after the run minus after the first 100,000 events). Its baseline is
// BM_AppendBaseline. On a disk whose fsync is slow the flushes wait for it and come seldom, which hides the
// cost of a flush: run it with TMPDIR on a tmpfs (TMPDIR=/dev/shm) as well.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "bench/KitBenchmarkMain.h"
#include "orbelan/Analytics/Analytics.h"
#include "orbelan/Analytics/AnalyticsStorage.h"
#include "orbelan/Analytics/Events/Context.h"
#include "orbelan/Analytics/Events/TrackEvent.h"
#include "orbelan/Analytics/Plugins/OrbelanDestination.h"
#include "orbelan/Environment.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Orbelan.h"
#include "orbelan/Storage/Storage.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/testing/ClosedPort.h"
#include "platform/testing/TestHTTPServer.h"

// Heap allocations made by the current thread, counted by the replaced operator new below.
thread_local std::uint64_t tAllocations = 0;

// The replacements pair with malloc and free; GCC, seeing free where it expects the library's delete,
// reports a mismatch that is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++tAllocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

using namespace orbelan;
using Clock = std::chrono::steady_clock;

// A track event as the event API hands it on: stamped, with a few properties' worth of context.
TrackEvent makeEvent(std::size_t i) {
    TrackEvent event;
    event.anonymousId = "6C8F2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B";
    event.messageId = "0F1E2D3C-4B5A-4968-8776-" + std::to_string(100000000000 + i);
    event.timestamp = "2026-12-14T05:00:00.123Z";
    event.integrations = JSON(JSON::Object{});
    event.context = JSON(JSON::Object{{"page", JSON("checkout")}, {"step", JSON(3)}});
    return event;
}

// A fresh sandbox directory for one benchmark, removed at the end.
class ScratchSandbox {
public:
    ScratchSandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orbelan-bench-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        platform::Sandbox::setRoot(path_.string());
    }
    ~ScratchSandbox() {
        platform::Sandbox::setRoot(std::nullopt);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::uint64_t directoryBytes(const std::filesystem::path& directory) {
    std::uint64_t bytes = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        bytes += entry.file_size(ignored);
    }
    return bytes;
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

std::shared_ptr<Analytics> startEngine(const std::string& writeKey) {
    Session::setSharedInstance(Session::make());
    auto engine = Analytics::make(std::make_shared<Configuration>(writeKey));
    platform::RunLoop::main().runUntilIdle();  // the first System state: flushAt 20, the flush timer
    return engine;
}

void BM_AppendBaseline(benchmark::State& state) {
    ScratchSandbox sandbox;
    const auto path = sandbox.path() / "baseline";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const std::string text = "," + makeEvent(0).encodeText().value();
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes/event"] = static_cast<double>(text.size());
}
BENCHMARK(BM_AppendBaseline);

// A loopback collector that answers every batch and counts the bytes it was sent; the kit's endpoints
// point at it while it lives.
class Collector {
public:
    Collector() : server_(options()) {
        server_.route("POST", "/v1/b", [this](const testing::RecordedRequest& request) {
            uploaded_ += request.body.size();
            return testing::ScriptedResponse::text("ok");
        });
        server_.start();
        setEndpointHostOverride(server_.baseURL());
    }
    ~Collector() {
        setEndpointHostOverride(std::nullopt);
        server_.stop();
    }
    std::uint64_t uploaded() const { return uploaded_.load(); }

private:
    static testing::TestHTTPServer::Options options() {
        testing::TestHTTPServer::Options options;
        options.keepLog = false;
        return options;
    }
    testing::TestHTTPServer server_;
    std::atomic<std::uint64_t> uploaded_{0};
};

// Times events calls of call(i) one by one on this thread, each after an untimed prepare(i), draining the main
// queue between them as a host does, then lets the engine upload what is left; reports p50 and p99 (ns),
// events/s and allocs/event.
template <class Prepare, class Call>
void timeEachCall(benchmark::State& state, Analytics& engine, std::size_t events, Prepare prepare, Call call) {
    std::vector<double> nanoseconds;
    nanoseconds.reserve(events);
    double total = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        nanoseconds.clear();
        total = 0;
        allocations = 0;
        for (std::size_t i = 0; i < events; ++i) {
            prepare(i);
            const auto start = Clock::now();
            const auto allocationsBefore = tAllocations;
            call(i);
            allocations += tAllocations - allocationsBefore;
            const double took = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
            nanoseconds.push_back(took);
            total += took;
            // Upload completions arrive on the main queue, which a host drains between its calls.
            if (i % 256 == 255) platform::RunLoop::main().runUntilIdle(std::chrono::milliseconds(0));
        }
    }
    engine.find<OrbelanDestination>()->flush();
    platform::RunLoop::main().runUntil([&] { return engine.find<OrbelanDestination>()->pendingUploadCount() == 0; },
                                       std::chrono::seconds(10));
    std::sort(nanoseconds.begin(), nanoseconds.end());
    state.counters["p50-ns"] = nanoseconds[nanoseconds.size() / 2];
    state.counters["p99-ns"] = nanoseconds[nanoseconds.size() * 99 / 100];
    state.counters["events/s"] = static_cast<double>(events) / (total / 1e9);
    state.counters["allocs/event"] = static_cast<double>(allocations) / static_cast<double>(events);
}

void BM_Track(benchmark::State& state) {
    constexpr std::size_t kEvents = 100000;
    ScratchSandbox sandbox;
    Collector collector;
    auto engine = startEngine("bench-track");
    std::vector<TrackEvent> events;
    for (std::size_t i = 0; i < 1000; ++i) events.push_back(makeEvent(i));
    timeEachCall(
        state, *engine, kEvents, [](std::size_t) {},
        [&](std::size_t i) { engine->process(events[i % events.size()]); });
    const auto written = collector.uploaded() + directoryBytes(AnalyticsStorage::of(*engine)->eventsDirectory());
    state.counters["bytes/event"] = static_cast<double>(written) / static_cast<double>(kEvents);
    engine.reset();
}
BENCHMARK(BM_Track)->Iterations(1)->Unit(benchmark::kMillisecond);

// Five properties of the kinds a host sends: texts, a whole number, a fraction and a flag.
PlatformDictionary fiveProperties(std::size_t i) {
    return PlatformDictionary{{"product", PlatformValue(std::string("sku-") + std::to_string(i % 97))},
                              {"category", PlatformValue(std::string("shoes"))},
                              {"quantity", PlatformValue(static_cast<std::int64_t>(i % 5 + 1))},
                              {"price", PlatformValue(49.95)},
                              {"gift", PlatformValue(i % 2 == 0)}};
}

void BM_OrbelanTrack(benchmark::State& state) {
    ScratchSandbox sandbox;
    Collector collector;
    // The context plugin's public-IP look-up would leave the machine: it stays unanswered here.
    Context::setIPLookup([](const Context::IPCompletion&) {});
    Orbelan::start(Orbelan::Config("bench-public-track"));
    platform::RunLoop::main().runUntilIdle(std::chrono::milliseconds(100));
    std::vector<PlatformDictionary> properties;
    for (std::size_t i = 0; i < 1000; ++i) properties.push_back(fiveProperties(i));
    // The host builds its properties before each call: that copy is not timed.
    PlatformDictionary next;
    timeEachCall(
        state, *Analytics::sharedInstance(), 100000, [&](std::size_t i) { next = properties[i % properties.size()]; },
        [&](std::size_t) { Orbelan::track("Product Added", std::move(next)); });
    state.counters["goal-events/s"] = 100000;
    state.counters["goal-p50-ns"] = 5000;
    Orbelan::shutdown(std::chrono::seconds(5));
}
BENCHMARK(BM_OrbelanTrack)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TrackCollectorDown(benchmark::State& state) {
    constexpr std::size_t kEvents = 2000000;
    constexpr std::size_t kBlock = 100000;
    ScratchSandbox sandbox;
    setEndpointHostOverride("http://127.0.0.1:" + std::to_string(testing::closedPort()));
    auto engine = startEngine("bench-down");
    const auto event = makeEvent(0);
    long afterWarmUp = 0;
    double firstBlockMs = 0;
    double lastBlockMs = 0;
    for (auto _ : state) {
        auto blockStart = Clock::now();
        for (std::size_t i = 0; i < kEvents; ++i) {
            engine->process(event);
            if (i % 256 == 255) platform::RunLoop::main().runUntilIdle(std::chrono::milliseconds(0));
            if (i % kBlock != kBlock - 1) continue;
            const auto now = Clock::now();
            const double took = std::chrono::duration<double, std::milli>(now - blockStart).count();
            blockStart = now;
            if (i == kBlock - 1) {
                firstBlockMs = took;
                afterWarmUp = residentKilobytes();
            }
            lastBlockMs = took;
        }
    }
    state.counters["first-100k-ms"] = firstBlockMs;
    state.counters["last-100k-ms"] = lastBlockMs;
    state.counters["slowdown"] = lastBlockMs / firstBlockMs;
    state.counters["rss-growth-kb"] = static_cast<double>(residentKilobytes() - afterWarmUp);
    const auto directory = AnalyticsStorage::of(*engine)->eventsDirectory();
    state.counters["files-mb"] = static_cast<double>(directoryBytes(directory)) / 1e6;
    std::error_code ignored;
    state.counters["files"] = static_cast<double>(
        std::distance(std::filesystem::directory_iterator(directory, ignored), std::filesystem::directory_iterator()));
    state.SetItemsProcessed(static_cast<std::int64_t>(kEvents));
    engine.reset();
    setEndpointHostOverride(std::nullopt);
}
// Wall-clock time: the work a backlog costs runs on the kit's own threads, which the calling thread's CPU
// time leaves out.
BENCHMARK(BM_TrackCollectorDown)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

ORBELAN_BENCHMARK_MAIN();
