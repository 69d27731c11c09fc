// What one region is at one moment, apart from its outline.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/HostApi.h"

namespace corvane {

// A frame draws up to this many regions, in order.
inline constexpr int kNumRegions = 8;

// A point in layer pixels: x to the right, y downward, pixel (i, j) covering
// the square (i, j) .. (i + 1, j + 1).
struct PointD {
    double x;
    double y;
};

// A closed outline: the last vertex joins the first.
using Polygon = std::vector<PointD>;
using PolygonView = std::span<const PointD>;

// A plain value: no pointers, copied byte for byte into the smart-render record.
struct RegionSettings {
    bool enabled;
    PF_PathID maskId;  // 0: no mask
    double positionX;  // displacement, layer pixels
    double positionY;
    double anchorX;  // pivot of scale and rotation, layer pixels
    double anchorY;
    double scaleX;  // factor, 1.0 = 100 %
    double scaleY;
    double rotation;  // radians, clockwise on screen
    double opacity;   // 0 .. 1
};

// The record of a region that draws nothing and reads as identity.
constexpr RegionSettings NeutralRegionSettings() {
    return RegionSettings{false, 0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 1.0};
}

}  // namespace corvane
