// Reading the header block of an answer with 40,000 short, distinct field lines, as the network thread
// does line by line. Beside it, the baseline: splitting the same lines at their colon into a list, with no
// look-up at all. The reading should stay within a small multiple of the baseline, however many lines come.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/KitBenchmarkMain.h"
#include "platform/net/HTTPResponseHead.h"

namespace {

using orbelan::platform::HTTPResponseHead;

const std::vector<std::string>& lines() {
    static const std::vector<std::string> made = [] {
        std::vector<std::string> out{"HTTP/1.1 200 OK\r\n"};
        for (int i = 0; i < 40'000; ++i) out.push_back("X-H" + std::to_string(i) + ": v\r\n");
        out.emplace_back("\r\n");
        return out;
    }();
    return made;
}

void BM_SplitLinesBaseline(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> fields;
        fields.reserve(lines().size());
        for (const auto& line : lines()) {
            const std::string_view text(line);
            const auto colon = text.find(':');
            if (colon == std::string_view::npos) continue;
            fields.emplace_back(std::string(text.substr(0, colon)), std::string(text.substr(colon + 1)));
        }
        benchmark::DoNotOptimize(fields.data());
    }
    state.counters["lines"] = static_cast<double>(lines().size());
}
BENCHMARK(BM_SplitLinesBaseline)->Unit(benchmark::kMillisecond);

void BM_ReadManyHeaderLines(benchmark::State& state) {
    for (auto _ : state) {
        HTTPResponseHead head;
        for (const auto& line : lines()) head.addLine(line);
        benchmark::DoNotOptimize(head.headerFields().size());
    }
    state.counters["lines"] = static_cast<double>(lines().size());
}
BENCHMARK(BM_ReadManyHeaderLines)->Unit(benchmark::kMillisecond);

}  // namespace

ORBELAN_BENCHMARK_MAIN();
