// Sine and cosine from basic arithmetic and exact roundings alone. C libraries
// disagree in the last bit of sin and cos for some angles (90 and 180 degrees among them), and one
// bit of the rotation can move a sample across a pixel boundary; with these, every platform's build
// turns a region by exactly the same amount.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace corvane {

struct SinCos {
    double sin;
    double cos;
};

inline SinCos PortableSinCos(double x) {
    if (!std::isfinite(x)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    // Far beyond any rotation a user gives: fold into one turn first (fmod is
    // exact), trading accuracy nobody can see for a bounded reduction below.
    constexpr double kTwoPi = 6.283185307179586;
    if (std::fabs(x) > 1.0e9) x = std::fmod(x, kTwoPi);

    // x = k * pi/2 + r with |r| <= pi/4, pi/2 split in three so the products
    // with k are exact.
    constexpr double kTwoOverPi = 0.6366197723675814;
    constexpr double kPiOver2Hi = 1.5707963267341256;      // 33 bits
    constexpr double kPiOver2Mid = 6.077100506303966e-11;  // next 33 bits
    constexpr double kPiOver2Lo = 2.0222662487959506e-21;
    const double k = std::nearbyint(x * kTwoOverPi);
    const double r = ((x - k * kPiOver2Hi) - k * kPiOver2Mid) - k * kPiOver2Lo;

    // Taylor series to r^17 and r^18: the first omitted terms are below 1e-19.
    const double r2 = r * r;
    double s = 1.0 / 355687428096000.0;  // 1/17!
    s = s * r2 - 1.0 / 1307674368000.0;  // 1/15!
    s = s * r2 + 1.0 / 6227020800.0;
    s = s * r2 - 1.0 / 39916800.0;
    s = s * r2 + 1.0 / 362880.0;
    s = s * r2 - 1.0 / 5040.0;
    s = s * r2 + 1.0 / 120.0;
    s = s * r2 - 1.0 / 6.0;
    const double sinR = r + r * r2 * s;
    double c = 1.0 / 6402373705728000.0;  // 1/18!
    c = c * r2 - 1.0 / 20922789888000.0;  // 1/16!
    c = c * r2 + 1.0 / 87178291200.0;
    c = c * r2 - 1.0 / 479001600.0;
    c = c * r2 + 1.0 / 3628800.0;
    c = c * r2 - 1.0 / 40320.0;
    c = c * r2 + 1.0 / 720.0;
    c = c * r2 - 1.0 / 24.0;
    c = c * r2 + 0.5;
    const double cosR = 1.0 - r2 * c;

    switch (static_cast<int64_t>(k) & 3) {
        case 0:
            return {sinR, cosR};
        case 1:
            return {cosR, -sinR};
        case 2:
            return {-sinR, -cosR};
        default:
            return {-cosR, sinR};
    }
}

}  // namespace corvane
