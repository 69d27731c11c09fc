// The vector pixel loop for arm64 (Advanced SIMD, which every arm64 processor
// has): four pixels per group, each channel in two 128-bit registers.
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "render/loops/PixelLoop.h"
#include "render/loops/PixelLoopTargets.h"

#if defined(CORVANE_NEON_LOOP)
#include <arm_neon.h>

// Wide vectors pass only between functions that are always inlined, so the
// calling convention for them never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace corvane {
namespace {

// Four pixels per group, each channel in a pair of registers: every step is
// two independent instructions, so the long chain of one half overlaps the
// other's.
constexpr int kLanes = 4;
typedef double D __attribute__((vector_size(32)));
typedef long long I __attribute__((vector_size(32)));
typedef float F __attribute__((vector_size(16)));
typedef std::int32_t S32 __attribute__((vector_size(16)));
typedef unsigned long long U64 __attribute__((vector_size(32)));

// The two 128-bit halves of a group's register pair, and back.
template <typename Half, typename Whole>
CORVANE_KERNEL void Split(Whole w, Half (&h)[2]) {
    static_assert(sizeof h == sizeof w);
    std::memcpy(h, &w, sizeof w);
}
template <typename Whole, typename Half>
CORVANE_KERNEL Whole Join(Half lo, Half hi) {
    const Half h[2] = {lo, hi};
    Whole w;
    std::memcpy(&w, h, sizeof w);
    return w;
}

// a > b ? a : b and a < b ? a : b, NaN giving b, as on x86 (fmax and fmin
// would pass the NaN on).
CORVANE_KERNEL D Max(D a, D b) {
    return D((I(a > b) & I(a)) | (~I(a > b) & I(b)));
}
CORVANE_KERNEL D Min(D a, D b) {
    return D((I(a < b) & I(a)) | (~I(a < b) & I(b)));
}
CORVANE_KERNEL I Truncate(D v) {
    return __builtin_convertvector(v, I);
}
CORVANE_KERNEL S32 Truncate32(D v) {
    return __builtin_convertvector(v, S32);
}
CORVANE_KERNEL D TruncateWhole(D v) {
    float64x2_t h[2];
    Split(v, h);
    return Join<D>(vrndq_f64(h[0]), vrndq_f64(h[1]));
}
CORVANE_KERNEL D WholeToDouble(I v) {
    return __builtin_convertvector(v, D);
}
CORVANE_KERNEL I Gather(const char* base, I offsets) {
    I v;
    for (int i = 0; i < kLanes; ++i) {
        long long x;
        std::memcpy(&x, base + offsets[i], sizeof x);
        v[i] = x;
    }
    return v;
}
CORVANE_KERNEL I Gather32(const char* base, I offsets) {
    I v;
    for (int i = 0; i < kLanes; ++i) {
        std::uint32_t x;
        std::memcpy(&x, base + offsets[i], sizeof x);
        v[i] = x;
    }
    return v;
}
CORVANE_KERNEL I LoadWidened(const void* p) {
    const uint32x4_t v = vld1q_u32(static_cast<const std::uint32_t*>(p));
    return Join<I>(vmovl_u32(vget_low_u32(v)), vmovl_high_u32(v));
}
CORVANE_KERNEL I MulLow32(I a, I b) {
    int64x2_t x[2], y[2];
    Split(a, x);
    Split(b, y);
    return Join<I>(vmull_s32(vmovn_s64(x[0]), vmovn_s64(y[0])),
                   vmull_s32(vmovn_s64(x[1]), vmovn_s64(y[1])));
}
CORVANE_KERNEL I ShuffleBytes(I v, I control) {
    uint8x16_t x[2], c[2];
    Split(v, x);
    Split(control, c);
    return Join<I>(vqtbl1q_u8(x[0], c[0]), vqtbl1q_u8(x[1], c[1]));
}
// c / 255 rounded once for a byte c, without a division: the lane's eight
// bytes all c are the whole number c * (2^64 - 1) / 255, which rounded to a
// double and scaled by 2^-64 is the rounded quotient, for every c (the tests
// try all 256).
template <int kByte>
CORVANE_KERNEL D ByteOverFullScale(I v) {
    constexpr long long kLow = kByte * 0x0101010101010101LL;
    const I repeated =
        ShuffleBytes(v, I{kLow, kLow + 0x0808080808080808LL, kLow, kLow + 0x0808080808080808LL});
    return __builtin_convertvector(U64(repeated), D) * 0x1p-64;
}
CORVANE_KERNEL D Widen(F f) {
    const float32x4_t v = float32x4_t(f);
    return Join<D>(vcvt_f64_f32(vget_low_f32(v)), vcvt_high_f64_f32(v));
}
CORVANE_KERNEL F Narrow(D d) {
    float64x2_t h[2];
    Split(d, h);
    return F(vcvt_high_f32_f64(vcvt_f32_f64(h[0]), h[1]));
}
// Channel k of the four stored float pixels at p, in out[k].
CORVANE_KERNEL void LoadFloatChannels(const float* p, F (&out)[4]) {
    const float32x4x4_t c = vld4q_f32(p);
    for (int k = 0; k < 4; ++k) out[k] = F(c.val[k]);
}
// The four pixels of channels c at p, those whose bit of `write` is set.
CORVANE_KERNEL void StoreFloatChannels(float* p, const F (&c)[4], int write) {
    if (write == (1 << kLanes) - 1) {
        vst4q_f32(p, (float32x4x4_t{{float32x4_t(c[0]), float32x4_t(c[1]), float32x4_t(c[2]),
                                     float32x4_t(c[3])}}));
        return;
    }
    for (int i = 0; i < kLanes; ++i) {
        if (write & (1 << i)) {
            for (int k = 0; k < 4; ++k) p[4 * i + k] = c[k][i];
        }
    }
}
// Two lanes' float pixels at p0 and p1 as channels: a and r of both, g and b
// of both.
CORVANE_KERNEL void PixelPairChannels(const float* p0, const float* p1, float64x2_t (&c)[4]) {
    const float32x4_t q0 = vld1q_f32(p0), q1 = vld1q_f32(p1);
    const float32x4_t ar = vzip1q_f32(q0, q1), gb = vzip2q_f32(q0, q1);
    c[0] = vcvt_f64_f32(vget_low_f32(ar));
    c[1] = vcvt_high_f64_f32(ar);
    c[2] = vcvt_f64_f32(vget_low_f32(gb));
    c[3] = vcvt_high_f64_f32(gb);
}
// Each lane's float pixel at base + offset and its right neighbour, turned
// into channels two lanes at a time.
template <bool kRight>
CORVANE_KERNEL void LoadFloatPairs(const char* base, const std::int64_t (&at)[4], D (&out)[8]) {
    const auto pixel = [base](std::int64_t offset) {
        return reinterpret_cast<const float*>(base + offset);
    };
    float64x2_t low[4], high[4];
    PixelPairChannels(pixel(at[0]), pixel(at[1]), low);
    PixelPairChannels(pixel(at[2]), pixel(at[3]), high);
    for (int k = 0; k < 4; ++k) out[k] = Join<D>(low[k], high[k]);
    if constexpr (kRight) {
        PixelPairChannels(pixel(at[0]) + 4, pixel(at[1]) + 4, low);
        PixelPairChannels(pixel(at[2]) + 4, pixel(at[3]) + 4, high);
        for (int k = 0; k < 4; ++k) out[4 + k] = Join<D>(low[k], high[k]);
    }
}
// One bit per lane, set where the lane is all ones: the lanes narrowed into
// one register, each keeping its own bit, summed across.
CORVANE_KERNEL int MaskBits(I m) {
    int64x2_t h[2];
    Split(m, h);
    const uint32x4_t lanes = vcombine_u32(vmovn_u64(vreinterpretq_u64_s64(h[0])),
                                          vmovn_u64(vreinterpretq_u64_s64(h[1])));
    constexpr std::uint32_t kBits[4] = {1, 2, 4, 8};
    return int(vaddvq_u32(vandq_u32(lanes, vld1q_u32(kBits))));
}
#include "render/loops/PixelLoopVector.inc"

}  // namespace
}  // namespace corvane

namespace corvane {
const VectorLoopTable* NeonLoops() {
    return &kTable;
}
}  // namespace corvane

#endif
