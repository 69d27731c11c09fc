// The reduced resolution of a render: the host hands over a frame smaller by
// its downsample factors. Point parameters arrive already scaled; mask
// vertices arrive in full-resolution layer pixels and are scaled here.
#pragma once

#include <span>

#include "host/HostApi.h"
#include "model/RegionSettings.h"

namespace corvane {

// Frame pixels per full-resolution layer pixel, on each axis.
struct FrameScale {
    double x;
    double y;
    bool IsFull() const { return x == 1.0 && y == 1.0; }
};

// The factors of `in_data`, 1 for a missing record. A factor that is not a
// ratio in (0, 1] (a numerator at or below zero, a zero denominator, more
// than one) counts as 1: the host never renders above full resolution.
FrameScale GetFrameScale(const PF_InData* in_data);

// Scales the outline into the frame's pixels. At full resolution the
// vertices are left untouched.
void ScaleOutline(std::span<PointD> outline, FrameScale scale);

}  // namespace corvane
