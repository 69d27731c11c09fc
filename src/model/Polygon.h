// Plain geometry of an outline: its bounding box and the even-odd inside test.
#pragma once

#include "model/RegionSettings.h"

namespace corvane {

struct PolygonBounds {
    double minX;
    double minY;
    double maxX;
    double maxY;
    bool valid;  // at least one vertex
};

PolygonBounds ComputePolygonBounds(PolygonView polygon);

// Even-odd inside test; fewer than three vertices is never inside.
bool PointInPolygon(PolygonView polygon, double px, double py);

}  // namespace corvane
