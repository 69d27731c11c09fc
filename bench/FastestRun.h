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

inline benchmark::internal::Benchmark* FastestOfFive(benchmark::internal::Benchmark* b) {
    return b->Repetitions(5)
        ->ComputeStatistics("min", Smallest)
        ->DisplayAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

// A console reporter that hands each benchmark's fastest repetition to Keep.
class FastestRunReporter : public benchmark::ConsoleReporter {
  public:
    // Whether any benchmark ran (a run that only lists them runs none).
    bool Ran() const { return ran_; }

    void ReportRuns(const std::vector<Run>& runs) override {
        ran_ = true;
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
    bool ran_ = false;
    // Seconds per iteration, real or CPU.
    static double RealSeconds(const Run& run) {
        return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    static double CpuSeconds(const Run& run) {
        return run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
};

// A benchmark program's main after registering: runs the cases the command
// line picks through the reporter, then prints the summary. The summary
// compares every case with the others, so a run cut to some cases
// (--benchmark_filter or BENCHMARK_FILTER) says it is left out instead, and
// a run that measures nothing (--benchmark_list_tests) prints none.
template <class Summary>
int RunThenSummarise(int argc, char** argv, FastestRunReporter& reporter, Summary summary) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string filter = benchmark::GetBenchmarkFilter();
    const bool filtered = !filter.empty() && filter != "." && filter != ".*" && filter != "all";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!reporter.Ran()) return 0;
    if (filtered) {
        std::printf(
            "\nThe summary compares every case with the others, so a run cut to some cases\n"
            "prints none; run without --benchmark_filter for it.\n");
    } else {
        summary();
    }
    return 0;
}

}  // namespace bench
