// The platform-independent sine and cosine agree with the C library to within
// rounding, across quadrants and signs, and stay bounded far outside a turn.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "render/PortableTrig.h"

namespace {

using corvane::PortableSinCos;

// A couple of units in the last place of a value of magnitude up to 1.
constexpr double kTolerance = 4.5e-16;

TEST(PortableSinCos, MatchesTheCLibraryWithinRounding) {
    std::vector<double> degrees = {0,    30,   45,     60,     90,      135,     180,   225,  270,
                                   315,  360,  -90,    -180,   -360,    5,       -5,    1e-6, 0.5,
                                   89.9, 90.1, 179.99, 270.01, 359.999, 123.456, -271.5};
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> any(-720.0, 720.0);
    for (int i = 0; i < 2000; ++i) degrees.push_back(any(rng));
    for (double d : degrees) {
        const double x = d * std::numbers::pi / 180.0;
        const corvane::SinCos sc = PortableSinCos(x);
        EXPECT_NEAR(sc.sin, std::sin(x), kTolerance) << d << " degrees";
        EXPECT_NEAR(sc.cos, std::cos(x), kTolerance) << d << " degrees";
    }
}

TEST(PortableSinCos, ExactAtZeroAndTinyAtQuarterTurns) {
    const corvane::SinCos zero = PortableSinCos(0.0);
    EXPECT_EQ(zero.sin, 0.0);
    EXPECT_EQ(zero.cos, 1.0);
    // The double nearest pi/2 lies just below it: cosine is a tiny positive number.
    const corvane::SinCos quarter = PortableSinCos(std::numbers::pi / 2);
    EXPECT_EQ(quarter.sin, 1.0);
    EXPECT_GT(quarter.cos, 0.0);
    EXPECT_LT(quarter.cos, 1e-16);
}

TEST(PortableSinCos, NonFiniteGivesNaNAndHugeStaysOnTheCircle) {
    for (double x :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        const corvane::SinCos sc = PortableSinCos(x);
        EXPECT_TRUE(std::isnan(sc.sin) && std::isnan(sc.cos)) << x;
    }
    for (double x : {1e12, -3e15, 1e300, -1e308}) {
        const corvane::SinCos sc = PortableSinCos(x);
        EXPECT_NEAR(sc.sin * sc.sin + sc.cos * sc.cos, 1.0, 1e-15) << x;
    }
}

}  // namespace
