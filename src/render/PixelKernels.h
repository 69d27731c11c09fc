// Per-pixel kernels of the region renderer: two samplers and the "over" blend,
// written once and specialised per pixel format through PixelTraits. All
// arithmetic is in double; nothing allocates, calls the host or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// be; a pixel's four channels travel as two pairs, (alpha, red) and
// (green, blue), which halves the instructions, divisions above all.
typedef double Double2 __attribute__((vector_size(16)));

struct Channels {
    Double2 ar;  // alpha, red
    Double2 gb;  // green, blue
};

// Clamps to [lo, hi]; NaN becomes lo, so no NaN reaches an integer conversion.
// Written as max then min, which the compiler maps onto single instructions.
inline double ClampOrLow(double v, double lo, double hi) {
    const double t = v > lo ? v : lo;
    return t < hi ? t : hi;
}

// A pixel's channels widened to doubles, and narrowed back: integer channels
// truncate (the values are clamped first), float channels round to nearest.
#if defined(__SSE2__) && !defined(CORVANE_PORTABLE_KERNELS)

inline Double2 ClampOrLow(Double2 v, Double2 lo, Double2 hi) {
    return _mm_min_pd(_mm_max_pd(v, lo), hi);  // max gives lo for NaN
}

inline Channels WidenInts(__m128i i) {
    return {_mm_cvtepi32_pd(i), _mm_cvtepi32_pd(_mm_shuffle_epi32(i, 0x0E))};
}

inline __m128i TruncateInts(Double2 ar, Double2 gb) {
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(ar), _mm_cvttpd_epi32(gb));
}

inline Channels Widen(const PF_Pixel& p) {
    std::int32_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const __m128i zero = _mm_setzero_si128();
    return WidenInts(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero));
}

inline Channels Widen(const PF_Pixel16& p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p));
    return WidenInts(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
}

inline Channels Widen(const PF_PixelFloat& p) {
    const __m128 v = _mm_loadu_ps(&p.alpha);
    return {_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))};
}

// Values within [0, 255].
inline void Narrow(Double2 ar, Double2 gb, PF_Pixel& out) {
    const __m128i i = TruncateInts(ar, gb);
    const std::int32_t bits =
        _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128()));
    std::memcpy(&out, &bits, sizeof out);
}

// Values within [0, 32768]: shifted into the signed range to pack, then back.
inline void Narrow(Double2 ar, Double2 gb, PF_Pixel16& out) {
    const __m128i i = _mm_sub_epi32(TruncateInts(ar, gb), _mm_set1_epi32(32768));
    const __m128i w = _mm_add_epi16(_mm_packs_epi32(i, i), _mm_set1_epi16(-32768));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&out), w);
}

inline void Narrow(Double2 ar, Double2 gb, PF_PixelFloat& out) {
    _mm_storeu_ps(&out.alpha, _mm_movelh_ps(_mm_cvtpd_ps(ar), _mm_cvtpd_ps(gb)));
}

#else

inline Double2 ClampOrLow(Double2 v, Double2 lo, Double2 hi) {
    const Double2 t = v > lo ? v : lo;
    return t < hi ? t : hi;
}

template <typename Pixel>
inline Channels Widen(const Pixel& p) {
    return {Double2{double(p.alpha), double(p.red)}, Double2{double(p.green), double(p.blue)}};
}

template <typename Pixel>
inline void Narrow(Double2 ar, Double2 gb, Pixel& out) {
    using Channel = decltype(out.alpha);
    out = Pixel{Channel(ar[0]), Channel(ar[1]), Channel(gb[0]), Channel(gb[1])};
}

#endif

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

// The integer formats: every channel clamped to [0, full scale] and truncated
// by the sampler; the blend writes v * full scale + 0.5, truncated.
template <typename Pixel, typename ChannelType, int kFullScale>
struct IntegerPixelTraits {
    using Channel = ChannelType;
    static Channels Widen(const Pixel& p) { return corvane::Widen(p); }
    static Pixel Narrow(Double2 ar, Double2 gb) {
        Pixel p;
        corvane::Narrow(ar, gb, p);
        return p;
    }
    static Pixel StoreSampled(Channels c) {
        constexpr Double2 lo{0.0, 0.0};
        constexpr Double2 hi{kFullScale, kFullScale};
        return Narrow(ClampOrLow(c.ar, lo, hi), ClampOrLow(c.gb, lo, hi));
    }
    static Pixel StoreBlended(Channels c) {
        constexpr Double2 lo{0.0, 0.0};
        constexpr Double2 hi{1.0, 1.0};
        return Narrow(ClampOrLow(c.ar, lo, hi) * double(kFullScale) + 0.5,
                      ClampOrLow(c.gb, lo, hi) * double(kFullScale) + 0.5);
    }
};

template <>
struct PixelTraits<PF_Pixel> : IntegerPixelTraits<PF_Pixel, A_u_char, 255> {
    static double Normalise(Channel c) { return kEightBitScale.value[c]; }
    static Channels Normalise(const PF_Pixel& p) {
        return {Double2{Normalise(p.alpha), Normalise(p.red)},
                Double2{Normalise(p.green), Normalise(p.blue)}};
    }
};

// 16-bit: full scale 32768, not 65535; values stored above it clamp to it.
template <>
struct PixelTraits<PF_Pixel16> : IntegerPixelTraits<PF_Pixel16, A_u_short, 32768> {
    static double Normalise(Channel c) { return c * 0x1p-15; }
    static Channels Normalise(const PF_Pixel16& p) {
        const Channels c = Widen(p);
        return {c.ar * 0x1p-15, c.gb * 0x1p-15};
    }
};

// Float: colours keep their range (over-bright and negative values survive a
// move and a blend); only alpha is held to [0, 1].
template <>
struct PixelTraits<PF_PixelFloat> {
    using Channel = PF_FpShort;
    static double Normalise(Channel c) { return c; }
    static Channels Widen(const PF_PixelFloat& p) { return corvane::Widen(p); }
    static Channels Normalise(const PF_PixelFloat& p) { return Widen(p); }
    static PF_PixelFloat StoreSampled(Channels c) {
        c.ar[0] = ClampOrLow(c.ar[0], 0.0, 1.0);
        return Narrow(c);
    }
    static PF_PixelFloat StoreBlended(Channels c) { return StoreSampled(c); }
    static PF_PixelFloat Narrow(Channels c) {
        PF_PixelFloat p;
        corvane::Narrow(c.ar, c.gb, p);
        return p;
    }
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
    const Channels c00 = Traits::Widen(*PixelAt<Pixel>(src, x0, y0));
    const Channels c10 = Traits::Widen(*PixelAt<Pixel>(src, x1, y0));
    const Channels c01 = Traits::Widen(*PixelAt<Pixel>(src, x0, y1));
    const Channels c11 = Traits::Widen(*PixelAt<Pixel>(src, x1, y1));
    const auto lerp = [fx, fy](Double2 v00, Double2 v10, Double2 v01, Double2 v11) {
        const Double2 top = v00 + (v10 - v00) * fx;
        const Double2 bottom = v01 + (v11 - v01) * fx;
        return top + (bottom - top) * fy;
    };
    const Pixel out = Traits::StoreSampled(
        Channels{lerp(c00.ar, c10.ar, c01.ar, c11.ar), lerp(c00.gb, c10.gb, c01.gb, c11.gb)});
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
    const Channels d = Traits::Normalise(*dst);
    const Channels s = Traits::Normalise(sample);
    const double sa = ClampOrLow(s.ar[0] * opacity, 0.0, 1.0);
    const double da = ClampOrLow(d.ar[0], 0.0, 1.0);
    const double k = 1.0 - sa;
    const double outA = da * k + sa;
    // The alpha lanes ride along and are replaced by outA.
    Channels out{Double2{0.0, 0.0}, Double2{0.0, 0.0}};
    if (outA > 1e-8) {
        out.ar = d.ar * da * k + s.ar * sa;
        out.gb = d.gb * da * k + s.gb * sa;
        // Over an opaque destination outA is usually exactly 1, and dividing
        // by 1 changes nothing.
        if (outA != 1.0) {
            out.ar /= outA;
            out.gb /= outA;
        }
    }
    out.ar[0] = outA;
    *dst = Traits::StoreBlended(out);
}

}  // namespace corvane
