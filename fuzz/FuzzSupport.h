// Pieces shared by the fuzz targets: a check that stops the run with a
// message (libFuzzer keeps the input as a crash), and numbers drawn from the
// input that favour the values where code breaks.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace corvane::fuzz {

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

inline void Check(bool ok, const std::string& what) {
    if (!ok) Fail(what);
}

// A double: most often a plain one in [lo, hi] on a quarter-pixel grid or
// anywhere, else one of the values that break arithmetic, else any bit pattern.
inline double Number(FuzzedDataProvider& in, double lo, double hi) {
    static constexpr double kSpecial[] = {
        0.0,
        -0.0,
        0.5,
        -0.5,
        1.0,
        -1.0,
        1e-9,
        -3e-9,
        1e-300,
        4.9e-324,
        1e300,
        -1e300,
        2147483647.0,
        -2147483648.5,
        4294967296.0,
        32767.99998,
        -32768.0,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return kSpecial[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecial) - 1)];
        case 1:
            return std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
        case 2:
        case 3:
            return in.ConsumeFloatingPointInRange(lo, hi);
        default: {
            const double steps = std::floor((hi - lo) * 4.0);
            return lo + in.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t(steps)) / 4.0;
        }
    }
}

}  // namespace corvane::fuzz
