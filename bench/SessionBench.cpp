// Throughput of the kit's HTTP session against a loopback server: parallel POSTs against a single
// one, and sequential GETs to one host (the server's connection count shows connection reuse).
// BM_LoopbackRoundTrip is the baseline of BM_ParallelPosts/1/0: the same POST and answer over one kept-alive socket of
// the benchmark's own, written and read with plain system calls.
// BM_ParallelPosts/<posts>/<server ms>: with a server that answers at once the POSTs can overlap only as
// far as the machine's cores allow (process_cpu_ms is their whole cost); with one that thinks for a few
// milliseconds first, as a bidder does, overlapping transfers finish in about the time of one.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>

#include "bench/KitBenchmarkMain.h"
#include "orbelan/Networking/Client/Session.h"
#include "orbelan/Networking/Client/StringParsePipeline.h"
#include "platform/net/URLSession.h"
#include "platform/testing/TestHTTPServer.h"

namespace {

using namespace orbelan;
using orbelan::testing::ScriptedResponse;
using orbelan::testing::TestHTTPServer;

struct LoopbackRequest : Request<std::string> {
    std::string base;
    std::string requestPath;
    HTTPMethod httpMethod = HTTPMethod::get;
    std::optional<RequestParameters> body;

    HTTPMethod method() const override { return httpMethod; }
    platform::URL baseURL() const override { return *platform::URL::parse(base); }
    std::string path() const override { return requestPath; }
    std::optional<RequestParameters> parameters() const override { return body; }
    AuthenticationMethod authentication() const override { return AuthenticationMethod::none(); }
    std::shared_ptr<const ResponsePipelineTerminator<std::string>> dataParser() const override {
        return std::make_shared<const StringParsePipeline>();
    }
};

// Counts outstanding requests down; completion handlers run inline on the delegate queue.
class Latch {
public:
    void reset(int count) {
        std::lock_guard guard(mutex_);
        left_ = count;
        failures_ = 0;
    }
    CompletionHandler<std::string> handler() {
        return [this](Result<std::string> result) {
            bool last = false;
            {
                std::lock_guard guard(mutex_);
                if (result.isFailure()) {
                    ++failures_;
                    lastError_ = result.error().description();
                    if (const auto* reason = result.error().ifResponseFailed()) {
                        if (const auto* transport = reason->ifURLSessionError())
                            lastError_ += transport->error.description();
                        if (const auto* status = reason->ifInvalidHTTPStatusAPIError())
                            lastError_ += std::to_string(status->code);
                    }
                }
                last = --left_ == 0;
            }
            // Outside the lock, so the waiter does not wake only to block on it.
            if (last) done_.notify_all();
        };
    }
    std::string lastError() {
        std::lock_guard guard(mutex_);
        return lastError_;
    }
    int wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return left_ == 0; });
        return failures_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int left_ = 0;
    int failures_ = 0;
    std::string lastError_;
};

// CPU time of every thread of the process (client, server and the benchmark's own): on a machine with
// few cores, parallel transfers can only overlap while this stays well under the wall time times cores.
double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

TestHTTPServer::Options serverOptions() {
    TestHTTPServer::Options options;
    options.maxLifetime = std::chrono::minutes(30);
    options.keepLog = false;
    // The baseline's round trips count too: repetitions of it would otherwise run into the server's bound.
    options.maxRequests = 100'000'000;
    return options;
}

struct Fixture {
    Fixture() : server(serverOptions()) {
        server.start();
        server.route("POST", "/post", ScriptedResponse::text(std::string(20 * 1024, 'r')));
        server.route("POST", "/post-after-5ms",
                     ScriptedResponse::text(std::string(20 * 1024, 'r')).after(std::chrono::milliseconds(5)));
        server.route("GET", "/get", ScriptedResponse::text("ok"));
        // The parallel POSTs stand for an auction's fan-out to many hosts; here they share one, so the
        // per-host limit is lifted to let all of them run at once.
        Session::Configuration configuration;
        configuration.urlSession.httpMaximumConnectionsPerHost = 16;
        session = Session::make(configuration);
    }
    TestHTTPServer server;
    std::shared_ptr<Session> session;
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// Never destroyed: the last handler may still be notifying when the benchmark's wait has returned.
Latch& sharedLatch() {
    static auto* latch = new Latch;
    return *latch;
}

void BM_ParallelPosts(benchmark::State& state) {
    auto& f = fixture();
    const int count = static_cast<int>(state.range(0));
    LoopbackRequest request;
    request.base = f.server.baseURL();
    request.requestPath = state.range(1) == 0 ? "post" : "post-after-" + std::to_string(state.range(1)) + "ms";
    request.httpMethod = HTTPMethod::post;
    request.body = Parameters{{"payload", std::string(5 * 1024, 'p')}};
    Latch& latch = sharedLatch();
    const auto connectionsBefore = f.server.connectionCount();
    const double cpuStart = processCPUSeconds();
    for (auto _ : state) {
        latch.reset(count);
        for (int i = 0; i < count; ++i) f.session->send(request, CallbackQueue::untouch(), latch.handler());
        if (latch.wait() != 0) {
            state.SkipWithError(("a POST failed: " + latch.lastError()).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["process_cpu_ms"] = (processCPUSeconds() - cpuStart) / static_cast<double>(state.iterations()) * 1e3;
    // Kept-alive connections carry every run after the first: this stays at the count of parallel POSTs.
    state.counters["new_connections"] = double(f.server.connectionCount() - connectionsBefore);
}
// One POST of about the size BM_ParallelPosts sends, and its whole answer, over a kept-alive socket: what the loopback
// and the server cost without the kit.
void BM_LoopbackRoundTrip(benchmark::State& state) {
    auto& f = fixture();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(f.server.port()));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("no connection to the loopback server");
        if (fd >= 0) ::close(fd);
        return;
    }
    const std::string body = R"({"payload":")" + std::string(5 * 1024, 'p') + R"("})";
    const std::string request =
        "POST /post HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string answer;
    char buffer[64 * 1024];
    for (auto _ : state) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            state.SkipWithError("the request did not go out whole");
            break;
        }
        // The head, then as much body as its Content-Length says.
        answer.clear();
        std::size_t headEnd = std::string::npos;
        std::size_t whole = std::string::npos;
        while (whole == std::string::npos || answer.size() < whole) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
            if (headEnd == std::string::npos && (headEnd = answer.find("\r\n\r\n")) != std::string::npos) {
                const auto length = answer.find("Content-Length: ");
                whole = headEnd + 4 + std::stoul(answer.substr(length + std::string_view("Content-Length: ").size()));
            }
        }
        if (whole == std::string::npos || answer.size() < whole) {
            state.SkipWithError("the answer did not come whole");
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ParallelPosts)
    ->Args({1, 0})
    ->Args({16, 0})
    ->Args({1, 5})
    ->Args({16, 5})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Sends kRequests GETs one after another; false, with the benchmark skipped, when one fails.
bool sendSequentialGets(benchmark::State& state, int requests) {
    auto& f = fixture();
    LoopbackRequest request;
    request.base = f.server.baseURL();
    request.requestPath = "get";
    Latch& latch = sharedLatch();
    for (int i = 0; i < requests; ++i) {
        latch.reset(1);
        f.session->send(request, CallbackQueue::untouch(), latch.handler());
        if (latch.wait() != 0) {
            state.SkipWithError(("a GET failed at " + std::to_string(i) + " after " +
                                 std::to_string(f.server.connectionCount()) + " connections: " + latch.lastError())
                                    .c_str());
            return false;
        }
    }
    return true;
}

constexpr int kSequentialRequests = 1000;

void BM_SequentialGets(benchmark::State& state) {
    auto& f = fixture();
    const auto connectionsBefore = f.server.connectionCount();
    for (auto _ : state) {
        if (!sendSequentialGets(state, kSequentialRequests)) break;
    }
    state.SetItemsProcessed(state.iterations() * kSequentialRequests);
    state.counters["new_connections"] = double(f.server.connectionCount() - connectionsBefore);
    state.counters["requests"] = double(state.iterations() * kSequentialRequests);
}
BENCHMARK(BM_SequentialGets)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// What the send deadline costs ordinary use, per GET: /0 before any deadline was set in the process (the baseline; it
// runs first), /1 once a shutdown's deadline has been set and its line of covered tasks drawn, as for a host that goes
// on after a stop. The network thread asks for the deadline of each transfer on every turn; after the line, a task made
// later is freed without the deadline's lock.
void BM_GetsBesideASendDeadline(benchmark::State& state) {
    static bool drawn = false;
    if (state.range(0) == 1 && !drawn) {
        drawn = true;
        platform::URLSession::refuseRequestsAfter(std::chrono::steady_clock::now());
        platform::URLSession::endRequestCover();
    }
    const double cpuStart = processCPUSeconds();
    for (auto _ : state) {
        if (!sendSequentialGets(state, kSequentialRequests)) break;
    }
    state.SetItemsProcessed(state.iterations() * kSequentialRequests);
    state.counters["process_cpu_us_per_get"] =
        (processCPUSeconds() - cpuStart) / static_cast<double>(state.iterations() * kSequentialRequests) * 1e6;
}
BENCHMARK(BM_GetsBesideASendDeadline)->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

ORBELAN_BENCHMARK_MAIN();
