// Per-pixel kernels of the region renderer: two samplers and the "over" blend,
// written once and specialised per pixel format through PixelTraits. All
// arithmetic is in double; nothing allocates, calls the host or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pf_pixels.h"

namespace corvane {

// Floor and ceiling without a library call on the baseline instruction set.
// Values beyond 2^52 are already whole; NaN passes through.
inline double FloorWhole(double v) {
    if (!(v > -0x1p52 && v < 0x1p52)) return v;
    const double t = static_cast<double>(static_cast<int64_t>(v));
    return t > v ? t - 1.0 : t;
}

inline double CeilWhole(double v) {
    if (!(v > -0x1p52 && v < 0x1p52)) return v;
    const double t = static_cast<double>(static_cast<int64_t>(v));
    return t < v ? t + 1.0 : t;
}

// Clamps to [lo, hi]; NaN becomes lo, so no NaN reaches an integer conversion.
inline double ClampOrLow(double v, double lo, double hi) {
    return v > lo ? (v < hi ? v : hi) : lo;
}

template <typename Pixel>
struct PixelTraits;

// 8-bit: full scale 255, every channel clamped and truncated by the sampler.
template <>
struct PixelTraits<PF_Pixel> {
    using Channel = A_u_char;
    static double Normalise(Channel c) { return c / 255.0; }
    static Channel SampledAlpha(double v) {
        return static_cast<Channel>(ClampOrLow(v, 0.0, 255.0));
    }
    static Channel SampledColour(double v) { return SampledAlpha(v); }
    static Channel BlendedAlpha(double v) {
        return static_cast<Channel>(ClampOrLow(v, 0.0, 1.0) * 255.0 + 0.5);
    }
    static Channel BlendedColour(double v) { return BlendedAlpha(v); }
};

// 16-bit: full scale 32768, not 65535; values stored above it clamp to it.
template <>
struct PixelTraits<PF_Pixel16> {
    using Channel = A_u_short;
    static double Normalise(Channel c) { return c * 0x1p-15; }
    static Channel SampledAlpha(double v) {
        return static_cast<Channel>(ClampOrLow(v, 0.0, 32768.0));
    }
    static Channel SampledColour(double v) { return SampledAlpha(v); }
    static Channel BlendedAlpha(double v) {
        return static_cast<Channel>(ClampOrLow(v, 0.0, 1.0) * 32768.0 + 0.5);
    }
    static Channel BlendedColour(double v) { return BlendedAlpha(v); }
};

// Float: colours keep their range (over-bright and negative values survive a
// move and a blend); only alpha is held to [0, 1].
template <>
struct PixelTraits<PF_PixelFloat> {
    using Channel = PF_FpShort;
    static double Normalise(Channel c) { return c; }
    static Channel SampledAlpha(double v) { return static_cast<Channel>(ClampOrLow(v, 0.0, 1.0)); }
    static Channel SampledColour(double v) { return static_cast<Channel>(v); }
    static Channel BlendedAlpha(double v) { return static_cast<Channel>(ClampOrLow(v, 0.0, 1.0)); }
    static Channel BlendedColour(double v) { return static_cast<Channel>(v); }
};

// A frame the kernels may read or write: pixels present and a positive size.
inline bool FrameHasPixels(const PF_LayerDef& frame) {
    return frame.data != nullptr && frame.width > 0 && frame.height > 0;
}

// Pixel (x, y) through the signed row stride.
template <typename Pixel>
inline Pixel* PixelAt(const PF_LayerDef& frame, A_long x, A_long y) {
    return reinterpret_cast<Pixel*>(static_cast<char*>(frame.data) +
                                    static_cast<std::ptrdiff_t>(y) * frame.rowbytes +
                                    static_cast<std::ptrdiff_t>(x) * std::ptrdiff_t{sizeof(Pixel)});
}

// Bilinear sample with integer positions at the stored values. Anything beyond
// the last column or row, even by a fraction, is the zero pixel. Channels are
// interpolated separately, alpha included, colour not weighted by alpha.
template <typename Pixel>
inline Pixel SampleBilinear(const PF_LayerDef& src, double x, double y) {
    using Traits = PixelTraits<Pixel>;
    if (src.data == nullptr ||
        !(x >= 0.0 && y >= 0.0 && x <= src.width - 1.0 && y <= src.height - 1.0)) {
        return Pixel{};
    }
    // Non-negative here, so truncation is the floor.
    const A_long x0 = static_cast<A_long>(x);
    const A_long y0 = static_cast<A_long>(y);
    const A_long x1 = x0 + 1 < src.width ? x0 + 1 : src.width - 1;
    const A_long y1 = y0 + 1 < src.height ? y0 + 1 : src.height - 1;
    const double fx = x - x0;
    const double fy = y - y0;
    const Pixel p00 = *PixelAt<Pixel>(src, x0, y0);
    const Pixel p10 = *PixelAt<Pixel>(src, x1, y0);
    const Pixel p01 = *PixelAt<Pixel>(src, x0, y1);
    const Pixel p11 = *PixelAt<Pixel>(src, x1, y1);
    const auto lerp = [fx, fy](double c00, double c10, double c01, double c11) {
        const double top = c00 + (c10 - c00) * fx;
        const double bottom = c01 + (c11 - c01) * fx;
        return top + (bottom - top) * fy;
    };
    Pixel out;
    out.alpha = Traits::SampledAlpha(lerp(p00.alpha, p10.alpha, p01.alpha, p11.alpha));
    out.red = Traits::SampledColour(lerp(p00.red, p10.red, p01.red, p11.red));
    out.green = Traits::SampledColour(lerp(p00.green, p10.green, p01.green, p11.green));
    out.blue = Traits::SampledColour(lerp(p00.blue, p10.blue, p01.blue, p11.blue));
    return out;
}

// Nearest stored pixel, halves rounded away from zero (2.5 -> 3, -0.5 -> -1),
// returned unchanged.
template <typename Pixel>
inline Pixel SampleNearest(const PF_LayerDef& src, double x, double y) {
    // round(v) lands in [0, size) exactly when v lies in (-0.5, size - 0.5).
    if (src.data == nullptr ||
        !(x > -0.5 && y > -0.5 && x < src.width - 0.5 && y < src.height - 0.5)) {
        return Pixel{};
    }
    A_long ix = static_cast<A_long>(x);  // toward zero; x - ix is exact
    A_long iy = static_cast<A_long>(y);
    if (x - ix >= 0.5) ++ix;
    if (y - iy >= 0.5) ++iy;
    return *PixelAt<Pixel>(src, ix, iy);
}

// Straight-colour "over": sa = a_s * opacity, k = 1 - sa, outA = a_d * k + sa,
// outC = (c_d * a_d * k + c_s * sa) / outA (colours 0 when outA <= 1e-8).
// Opacity at or below zero writes nothing.
template <typename Pixel>
inline void BlendOver(Pixel* dst, const Pixel& sample, double opacity) {
    using Traits = PixelTraits<Pixel>;
    if (dst == nullptr || !(opacity > 0.0)) return;
    const double sa = ClampOrLow(Traits::Normalise(sample.alpha) * opacity, 0.0, 1.0);
    const double da = ClampOrLow(Traits::Normalise(dst->alpha), 0.0, 1.0);
    const double k = 1.0 - sa;
    const double outA = da * k + sa;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    if (outA > 1e-8) {
        red = (Traits::Normalise(dst->red) * da * k + Traits::Normalise(sample.red) * sa) / outA;
        green =
            (Traits::Normalise(dst->green) * da * k + Traits::Normalise(sample.green) * sa) / outA;
        blue = (Traits::Normalise(dst->blue) * da * k + Traits::Normalise(sample.blue) * sa) / outA;
    }
    dst->alpha = Traits::BlendedAlpha(outA);
    dst->red = Traits::BlendedColour(red);
    dst->green = Traits::BlendedColour(green);
    dst->blue = Traits::BlendedColour(blue);
}

}  // namespace corvane
