// What the benchmark programs share: every benchmark runs five times and
// the summaries take the fastest repetition, the one least disturbed by
// whatever else the machine is doing.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline double Smallest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Whether this run was cut to some cases (--benchmark_filter or
// BENCHMARK_FILTER), after benchmark::Initialize. The summaries compare cases
// with each other, so a cut run prints none.
inline bool RunIsFiltered() {
    const std::string filter = benchmark::GetBenchmarkFilter();
    return !filter.empty() && filter != "." && filter != ".*" && filter != "all";
}

inline void SaySummaryLeftOut() {
    std::printf(
        "\nThe summary compares every case with the others, so a run cut to some cases\n"
        "prints none; run without --benchmark_filter for it.\n");
}

inline benchmark::internal::Benchmark* FastestOfFive(benchmark::internal::Benchmark* b) {
    return b->Repetitions(5)
        ->ComputeStatistics("min", Smallest)
        ->DisplayAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

// A console reporter that hands each benchmark's fastest repetition to Keep.
class FastestRunReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate &&
                run.aggregate_name == "min") {
                Keep(run);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

  protected:
    virtual void Keep(const Run& run) = 0;
    // Seconds per iteration, real or CPU.
    static double RealSeconds(const Run& run) {
        return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    static double CpuSeconds(const Run& run) {
        return run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
};

}  // namespace bench
