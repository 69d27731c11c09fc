// The vector pixel loop for arm64 (Advanced SIMD, which every arm64 processor
// has): two pixels per group, each channel in one 128-bit register.
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "render/PixelLoop.h"
#include "render/PixelLoopTargets.h"

#if defined(CORVANE_NEON_LOOP)
#include <arm_neon.h>

// Wide vectors pass only between functions that are always inlined, so the
// calling convention for them never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace corvane {
namespace {

constexpr int kLanes = 2;
typedef double D __attribute__((vector_size(16)));
typedef long long I __attribute__((vector_size(16)));
typedef float F __attribute__((vector_size(8)));
typedef std::int32_t S32 __attribute__((vector_size(8)));

// a > b ? a : b and a < b ? a : b, NaN giving b, as on x86 (fmax and fmin
// would pass the NaN on).
CORVANE_KERNEL D Max(D a, D b) {
    return D(vbslq_f64(vcgtq_f64(float64x2_t(a), float64x2_t(b)), float64x2_t(a), float64x2_t(b)));
}
CORVANE_KERNEL D Min(D a, D b) {
    return D(vbslq_f64(vcltq_f64(float64x2_t(a), float64x2_t(b)), float64x2_t(a), float64x2_t(b)));
}
CORVANE_KERNEL I Truncate(D v) {
    return I(vcvtq_s64_f64(float64x2_t(v)));
}
CORVANE_KERNEL S32 Truncate32(D v) {
    return S32(vmovn_s64(vcvtq_s64_f64(float64x2_t(v))));
}
CORVANE_KERNEL D TruncateWhole(D v) {
    return D(vrndq_f64(float64x2_t(v)));
}
CORVANE_KERNEL D WholeToDouble(I v) {
    return D(vcvtq_f64_s64(int64x2_t(v)));
}
CORVANE_KERNEL I Gather(const char* base, I offsets) {
    std::int64_t a, b;
    std::memcpy(&a, base + offsets[0], sizeof a);
    std::memcpy(&b, base + offsets[1], sizeof b);
    return I{a, b};
}
CORVANE_KERNEL I Gather32(const char* base, I offsets) {
    std::uint32_t a, b;
    std::memcpy(&a, base + offsets[0], sizeof a);
    std::memcpy(&b, base + offsets[1], sizeof b);
    return I{a, b};
}
CORVANE_KERNEL I LoadWidened(const void* p) {
    return I(vmovl_u32(vld1_u32(static_cast<const std::uint32_t*>(p))));
}
CORVANE_KERNEL I MulLow32(I a, I b) {
    return I(vmull_s32(vmovn_s64(int64x2_t(a)), vmovn_s64(int64x2_t(b))));
}
CORVANE_KERNEL I ShuffleBytes(I v, I control) {
    return I(vqtbl1q_u8(uint8x16_t(v), uint8x16_t(control)));
}
// c / 255 rounded once for a byte c, without a division: the lane's eight
// bytes all c are the whole number c * (2^64 - 1) / 255, which rounded to a
// double and scaled by 2^-64 is the rounded quotient, for every c (the tests
// try all 256).
template <int kByte>
CORVANE_KERNEL D ByteOverFullScale(I v) {
    constexpr std::uint64_t kLow = kByte * 0x0101010101010101ULL;
    const uint8x16_t repeated = vqtbl1q_u8(
        uint8x16_t(v), vreinterpretq_u8_u64(vcombine_u64(
                           vcreate_u64(kLow), vcreate_u64(kLow + 0x0808080808080808ULL))));
    return D(vmulq_n_f64(vcvtq_f64_u64(vreinterpretq_u64_u8(repeated)), 0x1p-64));
}
CORVANE_KERNEL D Widen(F f) {
    return D(vcvt_f64_f32(float32x2_t(f)));
}
CORVANE_KERNEL F Narrow(D d) {
    return F(vcvt_f32_f64(float64x2_t(d)));
}
// Channel k of the two stored float pixels at p, in out[k].
CORVANE_KERNEL void LoadFloatChannels(const float* p, F (&out)[4]) {
    const float32x2x4_t c = vld4_f32(p);
    for (int k = 0; k < 4; ++k) out[k] = F(c.val[k]);
}
// The two pixels of channels c at p, those whose bit of `write` is set.
CORVANE_KERNEL void StoreFloatChannels(float* p, const F (&c)[4], int write) {
    if (write == 3) {
        vst4_f32(p, (float32x2x4_t{{float32x2_t(c[0]), float32x2_t(c[1]), float32x2_t(c[2]),
                                    float32x2_t(c[3])}}));
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (write & (1 << i)) {
            for (int k = 0; k < 4; ++k) p[4 * i + k] = c[k][i];
        }
    }
}
// Each lane's float pixel at base + offset and its right neighbour, turned
// into channels two lanes at a time.
template <bool kRight>
CORVANE_KERNEL void LoadFloatPairs(const char* base, const std::int64_t (&at)[2], D (&out)[8]) {
    for (int side = 0; side < (kRight ? 2 : 1); ++side) {
        const float32x4_t p0 = vld1q_f32(reinterpret_cast<const float*>(base + at[0]) + 4 * side);
        const float32x4_t p1 = vld1q_f32(reinterpret_cast<const float*>(base + at[1]) + 4 * side);
        const float32x4_t ar = vzip1q_f32(p0, p1), gb = vzip2q_f32(p0, p1);
        out[4 * side] = D(vcvt_f64_f32(vget_low_f32(ar)));
        out[4 * side + 1] = D(vcvt_high_f64_f32(ar));
        out[4 * side + 2] = D(vcvt_f64_f32(vget_low_f32(gb)));
        out[4 * side + 3] = D(vcvt_high_f64_f32(gb));
    }
}
// One bit per lane, set where the lane is all ones.
CORVANE_KERNEL int MaskBits(I m) {
    return int(m[0] & 1) | int(m[1] & 2);
}
#include "render/PixelLoopVector.inc"

}  // namespace
}  // namespace corvane

namespace corvane {
const VectorLoopTable* NeonLoops() {
    return &kTable;
}
}  // namespace corvane

#endif
