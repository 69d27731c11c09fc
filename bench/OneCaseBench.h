// The command line of a benchmark program that measures one case of its own
// rather than a Google Benchmark suite, read as ./x bench passes options to
// every program: --benchmark_filter runs it only when the filter names the
// case, --benchmark_list_tests lists the case and runs nothing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace corvane::bench {

struct OneCaseArgs {
    long largest;                 // --largest N, else the program's default
    std::optional<int> exitCode;  // set: stop at once with this code
};

inline OneCaseArgs ReadOneCaseArgs(int argc, char** argv, const char* program, const char* caseName,
                                   long largest) {
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--largest" && i + 1 < argc) {
            largest = std::atol(argv[++i]);
        } else if (arg.rfind("--benchmark_filter=", 0) == 0) {
            // Run with the other benchmark programs: only when the filter names this one.
            if (!std::regex_search(caseName, std::regex(arg.substr(19)))) return {largest, 0};
        } else if (arg == "--benchmark_list_tests" || arg == "--benchmark_list_tests=true") {
            list = true;  // listed with the other programs' cases, and not run
        } else {
            std::fprintf(stderr, "%s: unknown argument %s\nusage: %s [--largest N]\n", program,
                         arg.c_str(), program);
            return {largest, 2};
        }
    }
    if (list) {
        std::printf("%s\n", caseName);
        return {largest, 0};
    }
    return {largest, std::nullopt};
}

}  // namespace corvane::bench
