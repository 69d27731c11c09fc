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

// Two doubles side by side. Each lane is computed exactly as the scalar would
// be; pairing channels halves the instructions, divisions above all.
typedef double Double2 __attribute__((vector_size(16)));

// Clamps to [lo, hi]; NaN becomes lo, so no NaN reaches an integer conversion.
inline double ClampOrLow(double v, double lo, double hi) {
    return v > lo ? (v < hi ? v : hi) : lo;
}

template <typename Pixel>
struct PixelTraits;

// c / 255 for every 8-bit value: the same doubles as the division, without it.
struct EightBitScale {
    double value[256];
    constexpr EightBitScale() : value() {
        for (int c = 0; c < 256; ++c) value[c] = c / 255.0;
    }
};
inline constexpr EightBitScale kEightBitScale{};

// 8-bit: full scale 255, every channel clamped and truncated by the sampler.
template <>
struct PixelTraits<PF_Pixel> {
    using Channel = A_u_char;
    static double Normalise(Channel c) { return kEightBitScale.value[c]; }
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
// The kernels run once per pixel inside the renderer's loops; keep them there.
#define CORVANE_KERNEL [[gnu::always_inline]] inline

template <typename Pixel>
CORVANE_KERNEL Pixel SampleBilinear(const PF_LayerDef& src, double x, double y) {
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
    // Lanes: (alpha, red) and (green, blue).
    const auto lerp = [fx, fy](Double2 c00, Double2 c10, Double2 c01, Double2 c11) {
        const Double2 top = c00 + (c10 - c00) * fx;
        const Double2 bottom = c01 + (c11 - c01) * fx;
        return top + (bottom - top) * fy;
    };
    const Double2 ar = lerp(
        Double2{double(p00.alpha), double(p00.red)}, Double2{double(p10.alpha), double(p10.red)},
        Double2{double(p01.alpha), double(p01.red)}, Double2{double(p11.alpha), double(p11.red)});
    const Double2 gb = lerp(
        Double2{double(p00.green), double(p00.blue)}, Double2{double(p10.green), double(p10.blue)},
        Double2{double(p01.green), double(p01.blue)}, Double2{double(p11.green), double(p11.blue)});
    Pixel out;
    out.alpha = Traits::SampledAlpha(ar[0]);
    out.red = Traits::SampledColour(ar[1]);
    out.green = Traits::SampledColour(gb[0]);
    out.blue = Traits::SampledColour(gb[1]);
    return out;
}

// Nearest stored pixel, halves rounded away from zero (2.5 -> 3, -0.5 -> -1),
// returned unchanged.
template <typename Pixel>
CORVANE_KERNEL Pixel SampleNearest(const PF_LayerDef& src, double x, double y) {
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
CORVANE_KERNEL void BlendOver(Pixel* dst, const Pixel& sample, double opacity) {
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
        const Double2 dstRG{Traits::Normalise(dst->red), Traits::Normalise(dst->green)};
        const Double2 srcRG{Traits::Normalise(sample.red), Traits::Normalise(sample.green)};
        Double2 rg = dstRG * da * k + srcRG * sa;
        blue = Traits::Normalise(dst->blue) * da * k + Traits::Normalise(sample.blue) * sa;
        // Over an opaque destination outA is usually exactly 1, and dividing
        // by 1 changes nothing.
        if (outA != 1.0) {
            rg /= outA;
            blue /= outA;
        }
        red = rg[0];
        green = rg[1];
    }
    dst->alpha = Traits::BlendedAlpha(outA);
    dst->red = Traits::BlendedColour(red);
    dst->green = Traits::BlendedColour(green);
    dst->blue = Traits::BlendedColour(blue);
}

}  // namespace corvane
