// Per-pixel kernels of the region renderer: two samplers and the "over" blend,
// written once (PixelKernelsBody.inc) and specialised per pixel format through
// PixelTraits. All arithmetic is in double; nothing allocates, calls the host
// or keeps state.
//
// The kernels hold a pixel's four channels as doubles side by side. Here they
// are built on two-lane doubles (SSE2, or plain code elsewhere); the renderer
// also builds them on four lanes for processors with AVX2. Each lane is
// computed exactly as the scalar formula would be, so every build gives the
// same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(CORVANE_PORTABLE_KERNELS)
#include <emmintrin.h>
#define CORVANE_SSE2_KERNELS 1
#endif

#include "host/HostApi.h"

// The kernels run once per pixel inside the renderer's loops; keep them there.
#define CORVANE_KERNEL [[gnu::always_inline]] inline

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
// Written as max then min, which the compiler maps onto single instructions.
inline double ClampOrLow(double v, double lo, double hi) {
    const double t = v > lo ? v : lo;
    return t < hi ? t : hi;
}

// c / 255 for every 8-bit value: the same doubles as the division, without it.
struct EightBitScale {
    double value[256];
    constexpr EightBitScale() : value() {
        for (int c = 0; c < 256; ++c) value[c] = c / 255.0;
    }
};
inline constexpr EightBitScale kEightBitScale{};

// Where a source frame lies in the layer (its first pixel) and how far the
// layer reaches, for the samplers that take positions in layer pixels.
struct SourcePlacement {
    A_long left;
    A_long top;
    PF_LRect layer;
};

// A frame the kernels may read or write: pixels present and a positive size.
inline bool FrameHasPixels(const PF_LayerDef& frame) {
    return frame.data != nullptr && frame.width > 0 && frame.height > 0;
}

// Pixel (x, y) through the signed row stride.
template <typename Pixel>
inline Pixel* PixelAt(const PF_LayerDef& frame, A_long x, A_long y) {
    return reinterpret_cast<Pixel*>(reinterpret_cast<char*>(frame.data) +
                                    static_cast<std::ptrdiff_t>(y) * frame.rowbytes +
                                    static_cast<std::ptrdiff_t>(x) * std::ptrdiff_t{sizeof(Pixel)});
}

typedef double Double2 __attribute__((vector_size(16)));

// One pixel's channels as two pairs: (alpha, red) and (green, blue).
struct Lanes {
    Double2 ar;
    Double2 gb;
};

inline Lanes operator+(Lanes a, Lanes b) {
    return {a.ar + b.ar, a.gb + b.gb};
}
inline Lanes operator-(Lanes a, Lanes b) {
    return {a.ar - b.ar, a.gb - b.gb};
}
inline Lanes operator+(Lanes a, double k) {
    return {a.ar + k, a.gb + k};
}
inline Lanes operator*(Lanes a, double k) {
    return {a.ar * k, a.gb * k};
}
inline Lanes operator/(Lanes a, double k) {
    return {a.ar / k, a.gb / k};
}
inline double Alpha(Lanes v) {
    return v.ar[0];
}
inline Lanes WithAlpha(Lanes v, double a) {
    v.ar[0] = a;
    return v;
}
typedef std::int64_t Int64x2 __attribute__((vector_size(16)));
// v where keep holds, all zeros otherwise (whatever v holds, NaN included).
inline Lanes ZeroUnless(bool keep, Lanes v) {
    const Int64x2 mask = Int64x2{} - std::int64_t{keep};
    return {Double2(Int64x2(v.ar) & mask), Double2(Int64x2(v.gb) & mask)};
}
inline Lanes NormaliseEightBit(const PF_Pixel& p) {
    const double* n = kEightBitScale.value;
    return {Double2{n[p.alpha], n[p.red]}, Double2{n[p.green], n[p.blue]}};
}

// Widen gives the stored values as doubles; Narrow stores them back, integer
// channels truncated (they are clamped first), float channels to nearest.
#if defined(CORVANE_SSE2_KERNELS)

inline Double2 ClampPair(Double2 v, double lo, double hi) {
    return _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(lo)), _mm_set1_pd(hi));  // NaN gives lo
}

inline Lanes WidenInts(__m128i i) {
    return {_mm_cvtepi32_pd(i), _mm_cvtepi32_pd(_mm_shuffle_epi32(i, 0x0E))};
}

inline __m128i TruncateInts(Lanes v) {
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(v.ar), _mm_cvttpd_epi32(v.gb));
}

inline Lanes Widen(const PF_Pixel& p) {
    std::int32_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const __m128i zero = _mm_setzero_si128();
    return WidenInts(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bits), zero), zero));
}

inline Lanes Widen(const PF_Pixel16& p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&p));
    return WidenInts(_mm_unpacklo_epi16(v, _mm_setzero_si128()));
}

inline Lanes Widen(const PF_PixelFloat& p) {
    const __m128 v = _mm_loadu_ps(&p.alpha);
    return {_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))};
}

// Toward zero as doubles, for values within 32-bit integers.
inline Lanes TruncateWhole(Lanes v) {
    return {_mm_cvtepi32_pd(_mm_cvttpd_epi32(v.ar)), _mm_cvtepi32_pd(_mm_cvttpd_epi32(v.gb))};
}

// Values within [0, 255].
inline void Narrow(Lanes v, PF_Pixel& out) {
    const __m128i i = TruncateInts(v);
    const std::int32_t bits =
        _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128()));
    std::memcpy(&out, &bits, sizeof out);
}

// Values within [0, 32768]: shifted into the signed range to pack, then back.
inline void Narrow(Lanes v, PF_Pixel16& out) {
    const __m128i i = _mm_sub_epi32(TruncateInts(v), _mm_set1_epi32(32768));
    const __m128i w = _mm_add_epi16(_mm_packs_epi32(i, i), _mm_set1_epi16(-32768));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&out), w);
}

inline void Narrow(Lanes v, PF_PixelFloat& out) {
    _mm_storeu_ps(&out.alpha, _mm_movelh_ps(_mm_cvtpd_ps(v.ar), _mm_cvtpd_ps(v.gb)));
}

#else

inline Double2 ClampPair(Double2 v, double lo, double hi) {
    return Double2{ClampOrLow(v[0], lo, hi), ClampOrLow(v[1], lo, hi)};
}

inline Lanes TruncateWhole(Lanes v) {
    const auto whole = [](double d) { return double(static_cast<std::int64_t>(d)); };
    return {Double2{whole(v.ar[0]), whole(v.ar[1])}, Double2{whole(v.gb[0]), whole(v.gb[1])}};
}

template <typename Pixel>
inline Lanes Widen(const Pixel& p) {
    return {Double2{double(p.alpha), double(p.red)}, Double2{double(p.green), double(p.blue)}};
}

template <typename Pixel>
inline void Narrow(Lanes v, Pixel& out) {
    using Channel = decltype(out.alpha);
    out = Pixel{Channel(v.ar[0]), Channel(v.ar[1]), Channel(v.gb[0]), Channel(v.gb[1])};
}

#endif

inline Lanes Clamp(Lanes v, double lo, double hi) {
    return {ClampPair(v.ar, lo, hi), ClampPair(v.gb, lo, hi)};
}

inline Lanes ClampAlpha(Lanes v, double lo, double hi) {
    v.ar[0] = ClampOrLow(v.ar[0], lo, hi);
    return v;
}

#include "render/loops/PixelKernelsBody.inc"

}  // namespace corvane
