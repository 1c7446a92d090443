#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

#include "orbelan/Orbelan.h"

namespace bench {

/// Runs the benchmarks named on the command line, then shuts the kit down as a host does before returning from main,
/// so that no kit thread runs while static objects (a benchmark's loopback server among them) are destroyed.
inline int runBenchmarksThenShutDown(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // What stays on disk or a thread still held is the kit's own line to tell; the figures stand either way.
    (void)orbelan::Orbelan::shutdown(std::chrono::seconds(5));
    return 0;
}

}  // namespace bench

/// BENCHMARK_MAIN with the kit's shutdown before main returns.
#define ORBELAN_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return bench::runBenchmarksThenShutDown(argc, argv); }
