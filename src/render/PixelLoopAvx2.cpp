// The vector pixel loop for processors with AVX2: four pixels per
// group, each channel in one 256-bit register.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "render/PixelLoop.h"
#include "render/PixelLoopX86.h"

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

CORVANE_KERNEL D Max(D a, D b) {
    return _mm256_max_pd(a, b);
}
CORVANE_KERNEL D Min(D a, D b) {
    return _mm256_min_pd(a, b);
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
CORVANE_KERNEL I MulLow32(I a, I b) {
    return _mm256_mul_epi32(a, b);
}
CORVANE_KERNEL I ShuffleBytes(I v, I control) {
    return _mm256_shuffle_epi8(v, control);
}
// c / 255 rounded once, for whole c in [0, 255], without a division. q =
// c * (1 / 255) is within an ulp of the quotient; its remainder c - 255 q is
// exact as (c - 256 q) + q, both steps cancelling within a factor of two; one
// step from q by that remainder lands on the rounded quotient for every such
// c (the tests try all 256). No fused operations: the release checks keep
// those out of the module.
CORVANE_KERNEL D WholeOverFullScale(D c) {
    constexpr double kReciprocal = 1.0 / 255.0;
    const D q = c * kReciprocal;
    const D remainder = (c - q * 256.0) + q;
    return q + remainder * kReciprocal;
}
template <int kByte>
CORVANE_KERNEL D ByteOverFullScale(I v) {
    const I c = _mm256_and_si256(_mm256_srli_epi64(v, 8 * kByte), _mm256_set1_epi64x(0xFF));
    return WholeOverFullScale(WholeToDouble(c));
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
// One bit per lane, set where the lane is all ones.
CORVANE_KERNEL int MaskBits(I m) {
    return _mm256_movemask_pd(_mm256_castsi256_pd(m));
}
constexpr int kWindowBytes = 32;
CORVANE_KERNEL I LoadBytes(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Per lane the 32-bit values first and first + 1 of w.
CORVANE_KERNEL I PickDwordPairs(I w, I first) {
    return _mm256_permutevar8x32_epi32(w, first | ((first + 1) << 32));
}
// Per lane the 64-bit value `index` of (a, b), index in [0, 2 * kLanes).
CORVANE_KERNEL I Pick2(I a, I b, I index) {
    const I low = (index & 3) << 1;
    const I dwords = low | ((low + 1) << 32);
    const I inB = I(index > 3);
    return (inB & _mm256_permutevar8x32_epi32(b, dwords)) |
           (~inB & _mm256_permutevar8x32_epi32(a, dwords));
}
#include "render/PixelLoopVector.inc"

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
