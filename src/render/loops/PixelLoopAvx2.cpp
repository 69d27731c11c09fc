// The vector pixel loop for processors with AVX2: four pixels per
// group, each channel in one 256-bit register.
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "render/loops/PixelLoop.h"
#include "render/loops/PixelLoopTargets.h"

#if defined(CORVANE_X86_VECTOR_LOOPS)
#include <immintrin.h>

// Wide vectors pass only between functions that are always inlined, so the
// calling convention for them never comes into play (GCC warns late, after
// any push and pop, hence for the whole file; Clang reads the same pragma).
#pragma GCC diagnostic ignored "-Wpsabi"

// Everything below runs only where the processor has been found to have AVX2
// and has internal linkage, so that no code built for them can stand
// in for code the rest of the module shares.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace corvane {
namespace {

constexpr int kLanes = 4;
typedef __m256d D;
typedef __m256i I;
typedef __m128 F;
typedef std::int32_t S32 __attribute__((vector_size(16)));

CORVANE_KERNEL D Max(D a, D b) {
    return _mm256_max_pd(a, b);
}
CORVANE_KERNEL D Min(D a, D b) {
    return _mm256_min_pd(a, b);
}
CORVANE_KERNEL S32 Truncate32(D v) {
    return S32(_mm256_cvttpd_epi32(v));
}
CORVANE_KERNEL I Truncate(D v) {
    return _mm256_cvtepi32_epi64(_mm256_cvttpd_epi32(v));
}
CORVANE_KERNEL D TruncateWhole(D v) {
    return _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}
// Exact: the integer becomes the low bits of 2^52's significand.
CORVANE_KERNEL D WholeToDouble(I v) {
    return _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(v, _mm256_set1_epi64x(0x4330000000000000LL))),
        _mm256_set1_pd(0x1p52));
}
CORVANE_KERNEL I Gather(const char* base, I offsets) {
    return _mm256_i64gather_epi64(reinterpret_cast<const long long*>(base), offsets, 1);
}
CORVANE_KERNEL I Gather32(const char* base, I offsets) {
    return _mm256_cvtepu32_epi64(
        _mm256_i64gather_epi32(reinterpret_cast<const int*>(base), offsets, 1));
}
CORVANE_KERNEL I LoadWidened(const void* p) {
    return _mm256_cvtepu32_epi64(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}
CORVANE_KERNEL I MulLow32(I a, I b) {
    return _mm256_mul_epi32(a, b);
}
CORVANE_KERNEL I ShuffleBytes(I v, I control) {
    return _mm256_shuffle_epi8(v, control);
}
// c / 255 rounded once for byte k of each lane, without a division: the byte
// repeated over the low 32 bits is c * 0x01010101, which as the significand
// bits of 2^20 is exact; times (1 + 2^-32) it is c * (2^64 - 1) / 255 / 2^64
// rounded once, the rounded quotient for every c (see WholeOverFullScale).
template <int kByte>
CORVANE_KERNEL D ByteOverFullScale(I v) {
    // Controls for the low and high 64 bits of each 16 bytes; 0x80 makes a zero.
    constexpr long long kLow = kByte * 0x01010101LL - 0x7F7F7F8000000000LL;
    constexpr long long kHigh = kLow + 0x08080808LL;
    const I repeated = _mm256_shuffle_epi8(v, _mm256_set_epi64x(kHigh, kLow, kHigh, kLow));
    const D high =
        _mm256_castsi256_pd(_mm256_or_si256(repeated, _mm256_set1_epi64x(0x4130000000000000LL)));
    return _mm256_mul_pd(_mm256_sub_pd(high, _mm256_set1_pd(0x1p20)),
                         _mm256_set1_pd(1.0 + 0x1p-32));
}
CORVANE_KERNEL D Widen(F f) {
    return _mm256_cvtps_pd(f);
}
CORVANE_KERNEL F Narrow(D d) {
    return _mm256_cvtpd_ps(d);
}
// Channel k of the four stored float pixels at p, in out[k].
CORVANE_KERNEL void LoadFloatChannels(const float* p, F (&out)[4]) {
    __m128 r0 = _mm_loadu_ps(p), r1 = _mm_loadu_ps(p + 4), r2 = _mm_loadu_ps(p + 8),
           r3 = _mm_loadu_ps(p + 12);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
    out[3] = r3;
}
// The four pixels of channels c at p, those whose bit of `write` is set.
CORVANE_KERNEL void StoreFloatChannels(float* p, const F (&c)[4], int write) {
    __m128 r[4] = {c[0], c[1], c[2], c[3]};
    _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    for (int i = 0; i < 4; ++i) {
        if (write & (1 << i)) _mm_storeu_ps(p + 4 * i, r[i]);
    }
}
// Each lane's float pixel at base + offset and its right neighbour as one
// row of eight floats; the four rows turned into channels within each half.
template <bool kRight>
CORVANE_KERNEL void LoadFloatPairs(const char* base, const std::int64_t (&at)[4], D (&out)[8]) {
    __m256 r[4];
    for (int i = 0; i < 4; ++i) {
        const float* p = reinterpret_cast<const float*>(base + at[i]);
        r[i] = kRight ? _mm256_loadu_ps(p) : _mm256_castps128_ps256(_mm_loadu_ps(p));
    }
    const __m256 ar01 = _mm256_unpacklo_ps(r[0], r[1]), gb01 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 ar23 = _mm256_unpacklo_ps(r[2], r[3]), gb23 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 c[4] = {_mm256_shuffle_ps(ar01, ar23, 0x44), _mm256_shuffle_ps(ar01, ar23, 0xEE),
                         _mm256_shuffle_ps(gb01, gb23, 0x44), _mm256_shuffle_ps(gb01, gb23, 0xEE)};
    for (int k = 0; k < 4; ++k) {
        out[k] = _mm256_cvtps_pd(_mm256_castps256_ps128(c[k]));
        if (kRight) out[4 + k] = _mm256_cvtps_pd(_mm256_extractf128_ps(c[k], 1));
    }
}
// One bit per lane, set where the lane is all ones.
CORVANE_KERNEL int MaskBits(I m) {
    return _mm256_movemask_pd(_mm256_castsi256_pd(m));
}
#include "render/loops/PixelLoopVector.inc"

}  // namespace
}  // namespace corvane

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace corvane {
const VectorLoopTable* Avx2Loops() {
    return &kTable;
}
}  // namespace corvane

#endif
