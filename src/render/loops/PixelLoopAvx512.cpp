// The vector pixel loop for processors with AVX-512 (F, DQ, BW, VL): eight
// pixels per group, each channel in one 512-bit register.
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

// Everything below runs only where the processor has been found to have AVX-512
// and has internal linkage, so that no code built for them can stand
// in for code the rest of the module shares.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl")
// GCC 12's own intrinsics start from a self-initialised "undefined" register
// that its flow analysis then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace corvane {
namespace {

constexpr int kLanes = 8;
typedef __m512d D;
typedef __m512i I;
typedef __m256 F;
typedef std::int32_t S32 __attribute__((vector_size(32)));

CORVANE_KERNEL D Max(D a, D b) {
    return _mm512_max_pd(a, b);
}
CORVANE_KERNEL D Min(D a, D b) {
    return _mm512_min_pd(a, b);
}
CORVANE_KERNEL S32 Truncate32(D v) {
    return S32(_mm512_cvttpd_epi32(v));
}
CORVANE_KERNEL I Truncate(D v) {
    return _mm512_cvttpd_epi64(v);
}
CORVANE_KERNEL D TruncateWhole(D v) {
    return _mm512_roundscale_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}
CORVANE_KERNEL D WholeToDouble(I v) {
    return _mm512_cvtepi64_pd(v);
}
CORVANE_KERNEL I Gather(const char* base, I offsets) {
    return _mm512_i64gather_epi64(offsets, base, 1);
}
CORVANE_KERNEL I Gather32(const char* base, I offsets) {
    return _mm512_cvtepu32_epi64(_mm512_i64gather_epi32(offsets, base, 1));
}
CORVANE_KERNEL I LoadWidened(const void* p) {
    return _mm512_cvtepu32_epi64(_mm256_loadu_si256(static_cast<const __m256i*>(p)));
}
CORVANE_KERNEL I MulLow32(I a, I b) {
    return _mm512_mul_epi32(a, b);
}
CORVANE_KERNEL I ShuffleBytes(I v, I control) {
    return _mm512_shuffle_epi8(v, control);
}
// c / 255 rounded once for a byte c, without a division: the lane's eight
// bytes all c are the whole number c * (2^64 - 1) / 255, which rounded to a
// double and scaled by 2^-64 is the rounded quotient, for every c (the tests
// try all 256).
template <int kByte>
CORVANE_KERNEL D ByteOverFullScale(I v) {
    constexpr long long kLow = kByte * 0x0101010101010101LL, kHigh = kLow + 0x0808080808080808LL;
    const I repeated = _mm512_shuffle_epi8(
        v, _mm512_set_epi64(kHigh, kLow, kHigh, kLow, kHigh, kLow, kHigh, kLow));
    return _mm512_mul_pd(_mm512_cvtepu64_pd(repeated), _mm512_set1_pd(0x1p-64));
}
CORVANE_KERNEL D Widen(F f) {
    return _mm512_cvtps_pd(f);
}
CORVANE_KERNEL F Narrow(D d) {
    return _mm512_cvtpd_ps(d);
}
// Channel k of the eight stored float pixels at p, in out[k].
CORVANE_KERNEL void LoadFloatChannels(const float* p, F (&out)[4]) {
    const __m512 low = _mm512_loadu_ps(p), high = _mm512_loadu_ps(p + 16);
    for (int k = 0; k < 4; ++k) {
        const __m512i pick = _mm512_add_epi32(
            _mm512_set_epi32(60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0),
            _mm512_set1_epi32(k));
        out[k] = _mm512_castps512_ps256(_mm512_permutex2var_ps(low, pick, high));
    }
}
// The eight pixels of channels c at p, those whose bit of `write` is set.
CORVANE_KERNEL void StoreFloatChannels(float* p, const F (&c)[4], int write) {
    // (a0 r0 a1 r1 ... a7 r7) and (g0 b0 ... g7 b7), then four pixels each.
    const __m512i zip = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512 ar =
        _mm512_permutex2var_ps(_mm512_castps256_ps512(c[0]), zip, _mm512_castps256_ps512(c[1]));
    const __m512 gb =
        _mm512_permutex2var_ps(_mm512_castps256_ps512(c[2]), zip, _mm512_castps256_ps512(c[3]));
    const __m512i first = _mm512_set_epi32(23, 22, 7, 6, 21, 20, 5, 4, 19, 18, 3, 2, 17, 16, 1, 0);
    const __m512i second = _mm512_add_epi32(first, _mm512_set1_epi32(8));
    // Each pixel's bit, four times over: one per float.
    const auto spread = [](int bits) {
        int m = 0;
        for (int i = 0; i < 4; ++i) m |= ((bits >> i) & 1) * (0xF << (4 * i));
        return static_cast<__mmask16>(m);
    };
    _mm512_mask_storeu_ps(p, spread(write), _mm512_permutex2var_ps(ar, first, gb));
    _mm512_mask_storeu_ps(p + 16, spread(write >> 4), _mm512_permutex2var_ps(ar, second, gb));
}
// Each lane's float pixel at base + offset and its right neighbour as one
// row of eight floats; four rows at a time turned into channels within each
// half, then the halves of the two fours joined.
template <bool kRight>
CORVANE_KERNEL void LoadFloatPairs(const char* base, const std::int64_t (&at)[8], D (&out)[8]) {
    __m256 c[2][4];
    for (int h = 0; h < 2; ++h) {
        __m256 r[4];
        for (int i = 0; i < 4; ++i) {
            const float* p = reinterpret_cast<const float*>(base + at[4 * h + i]);
            r[i] = kRight ? _mm256_loadu_ps(p) : _mm256_castps128_ps256(_mm_loadu_ps(p));
        }
        const __m256 ar01 = _mm256_unpacklo_ps(r[0], r[1]), gb01 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 ar23 = _mm256_unpacklo_ps(r[2], r[3]), gb23 = _mm256_unpackhi_ps(r[2], r[3]);
        c[h][0] = _mm256_shuffle_ps(ar01, ar23, 0x44);
        c[h][1] = _mm256_shuffle_ps(ar01, ar23, 0xEE);
        c[h][2] = _mm256_shuffle_ps(gb01, gb23, 0x44);
        c[h][3] = _mm256_shuffle_ps(gb01, gb23, 0xEE);
    }
    for (int k = 0; k < 4; ++k) {
        out[k] = _mm512_cvtps_pd(_mm256_permute2f128_ps(c[0][k], c[1][k], 0x20));
        if (kRight) out[4 + k] = _mm512_cvtps_pd(_mm256_permute2f128_ps(c[0][k], c[1][k], 0x31));
    }
}
// One bit per lane, set where the lane is all ones.
CORVANE_KERNEL int MaskBits(I m) {
    return _mm512_movepi64_mask(m);
}
#include "render/loops/PixelLoopVector.inc"

}  // namespace
}  // namespace corvane

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace corvane {
const VectorLoopTable* Avx512Loops() {
    return &kTable;
}
}  // namespace corvane

#endif
