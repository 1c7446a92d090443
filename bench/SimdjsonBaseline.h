#pragma once

// simdjson's own DOM parse of the same bytes, timed in the same process, so that a benchmark can print
// its figure beside the floor of what reading those bytes costs on this machine at this moment.

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <time.h>

#include <algorithm>
#include <string>

namespace bench {

// CPU time of this thread: other load on the machine does not count against either side.
inline double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Seconds of one simdjson DOM parse of bytes: the best of several rounds of a few parses each.
inline double simdjsonSecondsPerParse(const std::string& bytes) {
    const simdjson::padded_string padded(bytes);
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) != simdjson::SUCCESS) return 0;  // warms the parser's buffers
    constexpr int kRounds = 7;
    constexpr int kParses = 5;
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const double start = threadSeconds();
        for (int i = 0; i < kParses; ++i) {
            if (parser.parse(padded).get(root) != simdjson::SUCCESS) return 0;
            benchmark::DoNotOptimize(root);
        }
        best = std::min(best, (threadSeconds() - start) / kParses);
    }
    return best;
}

// Times the benchmark's loop body on this thread's CPU clock; report() adds two counters: the share of
// simdjson's DOM parse speed on the same bytes (1 = as fast) and simdjson's own figure in MB/s.
class SimdjsonShare {
public:
    explicit SimdjsonShare(const std::string& bytes) : bytes_(bytes) {}
    void start() { started_ = threadSeconds(); }
    void stop() { spent_ += threadSeconds() - started_; }
    void report(benchmark::State& state) const {
        if (state.iterations() == 0 || spent_ <= 0) return;
        const double baseline = simdjsonSecondsPerParse(bytes_);
        const double ours = spent_ / static_cast<double>(state.iterations());
        state.counters["share_of_simdjson"] = baseline / ours;
        state.counters["simdjson_MB/s"] = static_cast<double>(bytes_.size()) / baseline / 1e6;
    }

private:
    const std::string& bytes_;
    double started_ = 0;
    double spent_ = 0;
};

}  // namespace bench
