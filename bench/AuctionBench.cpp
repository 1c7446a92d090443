// One auction's wall time against loopback bidders that each answer after a fixed delay, and the cost
// of recording a bid metric as the collector's pending list grows.
//
// BM_Auction/<bidders>: "overhead_ms" is the mean wall time beyond the bidders' delay (goal: under 2 ms
// at 16 bidders, under 1 ms at 1), "overhead_p50_ms" the median auction's. The delay is what the slowest
// bidder of each auction really waited; "bidder_late_ms" is how much longer than asked that was, which
// the overhead leaves out. "main_busy_ms" is the main
// thread's CPU time per auction (building the request, starting the fan-out, the join, selection and
// the metrics' list; goal: under 0.5 ms at 16 bidders). The main thread waits as a host's does, running
// the main queue until the auction's completion stops it; BM_MainRunLoopIdle gives what the tests'
// bounded wait (which looks at its condition every few milliseconds) would add. Every metric goes to the
// shared collector, as in a started kit. "process_cpu_ms" is the CPU time of every thread (the kit's,
// the loopback server's) per auction: on two cores the answers can only be taken in as fast as that
// allows. BM_LoopbackRoundTrip is one post-bid to a bidder that answers at once: the transport's fixed
// cost on this machine, which the overhead includes once.
// BM_AddBatch/<pending>: time per addBatch with that many records waiting; it should not grow with the
// list.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/KitBenchmarkMain.h"
#include "orbelan/Environment.h"
#include "orbelan/Networking/AdNetworkApiClient.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/PostBid.h"
#include "orbelan/Networking/PostBidRequest.h"
#include "orbelan/Storage/BatchController.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/testing/TestHTTPServer.h"

namespace {

using namespace std::chrono_literals;
using orbelan::platform::RunLoop;

constexpr auto kBidderDelay = 20ms;

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double threadCPUSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

orbelan::testing::ScriptedResponse bidResponse(int bidder) {
    orbelan::testing::ScriptedResponse response;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = R"({"id":"r","seatbid":[{"bid":[{"id":"b)" + std::to_string(bidder) + R"(","impid":"1","price":)" +
                    std::to_string(1 + bidder) + R"(,"adm":"<div/>"}]}]})";
    response.delay = kBidderDelay;
    return response;
}

// The longest time a bidder of the running auction really waited before it answered. A sleeping thread
// wakes late on a loaded or virtual machine (0.1-0.3 ms here): that lateness is the bidder's, not the
// kit's, so the overhead is measured beyond the slowest bidder's real wait.
std::atomic<std::int64_t> slowestWaitNanoseconds{0};

orbelan::testing::TestHTTPServer::Handler waitingBidder(int bidder) {
    auto answer = bidResponse(bidder);
    answer.delay = std::chrono::milliseconds(0);  // the handler waits itself, to time the wait
    return [answer](const orbelan::testing::RecordedRequest&) {
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kBidderDelay);
        const std::int64_t waited =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        std::int64_t slowest = slowestWaitNanoseconds.load();
        while (waited > slowest && !slowestWaitNanoseconds.compare_exchange_weak(slowest, waited)) {}
        return answer;
    };
}

// A loopback ad network with 16 bidders, the core endpoint and the event collector, shared by every run.
struct LoopbackNetwork {
    orbelan::testing::TestHTTPServer server{
        orbelan::testing::TestHTTPServer::Options{1000000, std::chrono::hours(1), false}};

    LoopbackNetwork() {
        for (int i = 0; i < 16; ++i) server.route("POST", "/bid/" + std::to_string(i), waitingBidder(i));
        server.route("POST", "/core", waitingBidder(99));
        auto immediate = bidResponse(0);
        immediate.delay = 0ms;
        server.route("POST", "/bid/immediate", immediate);
        server.route("POST", "/v1/b", orbelan::testing::ScriptedResponse::text("ok"));
        server.start();
        orbelan::setEndpointHostOverride(server.baseURL());
        // Real bidders sit on hosts of their own; here they share one, so lift the per-host limit.
        orbelan::Session::Configuration configuration;
        configuration.urlSession.httpMaximumConnectionsPerHost = 64;
        orbelan::Session::setSharedInstance(orbelan::Session::make(configuration));
        // Start-up makes the collector the auctions' metric sink; so does its first use.
        collector = orbelan::BatchController::shared();
    }

    std::shared_ptr<orbelan::BatchController> collector;

    orbelan::Container container(int bidders) const {
        orbelan::Container container;
        container.id = 1;
        container.configurationID = "bench-key";
        container.core.url = server.url("/core");
        orbelan::Inventory unit;
        unit.id = 7;
        container.platforms.emplace();
        unit.platforms.emplace();
        for (int i = 0; i < bidders; ++i) {
            orbelan::DemandSidePlatform platform;
            platform.id = i + 1;
            platform.name = "bidder" + std::to_string(i);
            unit.platforms->push_back(platform);
            platform.url = server.url("/bid/" + std::to_string(i));
            container.platforms->push_back(platform);
        }
        container.inventories = {unit};
        return container;
    }
};

LoopbackNetwork& network() {
    static LoopbackNetwork instance;
    return instance;
}

void BM_Auction(benchmark::State& state) {
    const int bidders = static_cast<int>(state.range(0));
    auto container = std::make_shared<const orbelan::Container>(network().container(bidders));
    const orbelan::Inventory& unit = container->inventories.front();
    auto targets = std::make_shared<orbelan::AuctionTargets>(orbelan::makeAuctionTargets(*container, unit));
    double wall = 0;
    double busy = 0;
    double waited = 0;
    std::vector<double> walls;
    walls.reserve(1024);
    const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        slowestWaitNanoseconds.store(0);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCPUSeconds();
        orbelan::BidRequest request = orbelan::AdNetworkApiClient::shared().makeBidRequest(std::nullopt);
        request.user.id = "bench-user";
        bool done = false;
        const orbelan::AuctionContext auction{
            .container = container, .inventoryID = unit.id, .requestId = request.id, .anonymousId = "bench-user"};
        orbelan::fanOut(targets->endpoints, request, auction, [&](orbelan::BidResults results) {
            orbelan::AdNetworkApiClient::selectWinner(
                targets->endpoints, results, unit, targets->platforms, auction,
                [](orbelan::Result<orbelan::Bid> result) { benchmark::DoNotOptimize(result.isSuccess()); });
            done = true;
            RunLoop::main().stop();
        });
        RunLoop::main().run();
        if (!done) {
            state.SkipWithError("auction did not finish");
            return;
        }
        busy += threadCPUSeconds() - cpuStart;
        const double slowest = static_cast<double>(slowestWaitNanoseconds.load()) * 1e-9;
        waited += slowest;
        walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - slowest);
        wall += walls.back();
    }
    const double n = static_cast<double>(state.iterations());
    const double delay = std::chrono::duration<double>(kBidderDelay).count();
    state.counters["overhead_ms"] = wall / n * 1e3;
    // The typical auction's, which a few auctions held up by other programs on a shared machine leave alone.
    std::nth_element(walls.begin(), walls.begin() + walls.size() / 2, walls.end());
    state.counters["overhead_p50_ms"] = walls[walls.size() / 2] * 1e3;
    // How much later than asked the slowest bidder answered, on average: the overhead leaves it out.
    state.counters["bidder_late_ms"] = (waited / n - delay) * 1e3;
    state.counters["main_busy_ms"] = busy / n * 1e3;
    state.counters["process_cpu_ms"] = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart) / n * 1e3;
}
// The first auctions pay for what a process does once (connections, lazy symbol binding, the heap growing
// to hold the collector's first full list).
BENCHMARK(BM_Auction)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->MinWarmUpTime(2.0);

// The main thread's CPU time while the tests' bounded wait lasts as long as an auction, with nothing to
// do: what main_busy_ms would add if the auction were waited for that way.
void BM_MainRunLoopIdle(benchmark::State& state) {
    double busy = 0;
    for (auto _ : state) {
        const double cpuStart = threadCPUSeconds();
        RunLoop::main().runUntil([] { return false; }, kBidderDelay);
        busy += threadCPUSeconds() - cpuStart;
    }
    state.counters["main_busy_ms"] = busy / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_MainRunLoopIdle)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The transport's own cost: one post-bid to a bidder that answers at once, to set against the overhead.
void BM_LoopbackRoundTrip(benchmark::State& state) {
    const std::string url = network().server.url("/bid/immediate");
    orbelan::BidRequest request = orbelan::AdNetworkApiClient::shared().makeBidRequest(std::nullopt);
    for (auto _ : state) {
        bool done = false;
        orbelan::Session::sharedInstance()->send(orbelan::PostBidRequest(url, request),
                                                 orbelan::CallbackQueue::currentMainOrAsync(),
                                                 [&](orbelan::Result<orbelan::BidResponse>) { done = true; });
        if (!RunLoop::main().runUntil([&] { return done; }, 30s)) {
            state.SkipWithError("post did not finish");
            return;
        }
    }
}
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

orbelan::Batch::Context benchContext() {
    orbelan::Batch::Context context;
    context.app = {"1.0", "Host", "com.example.host", "1"};
    context.device = {"unknown", "Apple", "Computer", "Computer", "Linux"};
    context.locale = "en-US";
    context.screen = {"390.0", "844.0"};
    context.timezone = "UTC";
    return context;
}

orbelan::AdData errorPayload() {
    return orbelan::AdData::bidError(
        {"9D1A4C2E-7B7F-4F8E-9C1D-2A6B5E4F3C21", 3, "bidder", "00", "Not yet implemented: ", false, {}});
}

void BM_AddBatch(benchmark::State& state) {
    const auto pending = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t kRound = 64;  // records added before the list is refilled to its starting length
    std::shared_ptr<orbelan::BatchController> controller;
    std::size_t added = kRound;
    for (auto _ : state) {
        if (added == kRound) {
            state.PauseTiming();
            controller = orbelan::BatchController::make(benchContext());
            for (std::size_t i = 0; i < pending; ++i) {
                controller->addBatch(orbelan::BatchType::bidError, "bench-key", "request", errorPayload(), "user");
            }
            if (controller->pendingBytes() + kRound * 1024 >= orbelan::BatchController::kPostAtBytes) {
                state.SkipWithError("list would reach the upload size");
                return;
            }
            added = 0;
            state.ResumeTiming();
        }
        controller->addBatch(orbelan::BatchType::bidError, "bench-key", "request", errorPayload(), "user");
        ++added;
    }
    // Drop the timers' tasks queued on the main queue.
    RunLoop::main().runUntilIdle(1s);
}
BENCHMARK(BM_AddBatch)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

ORBELAN_BENCHMARK_MAIN();
