/*
 * Turns the host's downsample ratios into per-axis factors and multiplies outline vertices by them
 * in place, so each outline must be scaled just once.
 */
#include "model/FrameScale.h"

namespace corvane {
namespace {

double Factor(const PF_RationalScale& r) {
    // The sign is tested first, so the unsigned cast never sees a negative numerator: 1/2 gives
    // 0.5, 3/2 gives 1.
    if (r.num <= 0 || r.den == 0 || static_cast<A_u_long>(r.num) > r.den) return 1.0;
    return static_cast<double>(r.num) / static_cast<double>(r.den);
}

}  // namespace

FrameScale GetFrameScale(const PF_InData* in_data) {
    if (!in_data) return {1.0, 1.0};
    return {Factor(in_data->downsample_x), Factor(in_data->downsample_y)};
}

void ScaleOutline(std::span<PointD> outline, FrameScale scale) {
    if (scale.IsFull()) return;
    for (PointD& p : outline) {
        p.x *= scale.x;
        p.y *= scale.y;
    }
}

}  // namespace corvane
