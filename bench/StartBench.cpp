// Time of Orbelan::start on the calling thread, the first call in a process: each iteration forks a child
// with a fresh sandbox that starts the kit once against a loopback port with nothing listening, and
// reports how long start() held its caller. Beside it, in the same child and the same sandbox, the
// baseline: writing one small file and fsync-ing it, which is what a start that waits for its disk pays.
//
// Counters: start-us and fsync-us are medians over the iterations (wall time), start-per-fsync is their
// ratio, and start-cpu-us is the calling thread's own CPU time in start(), which other load on the
// machine does not inflate.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/KitBenchmarkMain.h"
#include "orbelan/Analytics/Events/Context.h"
#include "orbelan/Environment.h"
#include "orbelan/Orbelan.h"
#include "platform/foundation/Sandbox.h"
#include "platform/testing/ClosedPort.h"

namespace {

using namespace orbelan;
using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double threadCPUMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

// One small file written and made durable, as a preferences file is.
double fsyncMicroseconds(const std::filesystem::path& directory) {
    const auto start = Clock::now();
    const std::string path = (directory / "baseline.json").string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const char text[] = "{\"identifierForVendor\":{\"string\":\"6C8F2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B\"}}";
    [[maybe_unused]] auto written = ::write(fd, text, sizeof text - 1);
    ::fsync(fd);
    ::close(fd);
    return microsecondsSince(start);
}

// The child's side: the three figures, written to out as doubles; the kit is shut down before it exits.
[[noreturn]] void startInChild(int out, const std::filesystem::path& sandbox, int port) {
    platform::Sandbox::setRoot(sandbox.string());
    setEndpointHostOverride("http://127.0.0.1:" + std::to_string(port));
    // The context plugin's public-IP look-up would leave the machine: it stays unanswered here.
    Context::setIPLookup([](const Context::IPCompletion&) {});
    double figures[3];
    figures[1] = fsyncMicroseconds(sandbox);
    const double cpu = threadCPUMicroseconds();
    const auto start = Clock::now();
    Orbelan::start(Orbelan::Config("bench-start"));
    figures[0] = microsecondsSince(start);
    figures[2] = threadCPUMicroseconds() - cpu;
    [[maybe_unused]] auto written = ::write(out, figures, sizeof figures);
    Orbelan::shutdown(std::chrono::seconds(5));
    ::_exit(0);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_StartOnCallingThread(benchmark::State& state) {
    const int port = testing::closedPort();
    std::vector<double> starts;
    std::vector<double> fsyncs;
    std::vector<double> cpus;
    for (auto _ : state) {
        std::string pattern = (std::filesystem::temp_directory_path() / "orbelan-start-XXXXXX").string();
        const std::filesystem::path sandbox = ::mkdtemp(pattern.data());
        int pipe[2];
        if (::pipe(pipe) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            startInChild(pipe[1], sandbox, port);
        }
        ::close(pipe[1]);
        double figures[3] = {0, 0, 0};
        const bool read = ::read(pipe[0], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::error_code ignored;
        std::filesystem::remove_all(sandbox, ignored);
        if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child did not report");
            return;
        }
        state.SetIterationTime(figures[0] / 1e6);
        starts.push_back(figures[0]);
        fsyncs.push_back(figures[1]);
        cpus.push_back(figures[2]);
    }
    state.counters["start-us"] = median(starts);
    state.counters["fsync-us"] = median(fsyncs);
    state.counters["start-cpu-us"] = median(cpus);
    state.counters["start-per-fsync"] = median(starts) / std::max(median(fsyncs), 1e-3);
    state.counters["goal-us"] = 5000;
}
BENCHMARK(BM_StartOnCallingThread)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

ORBELAN_BENCHMARK_MAIN();
