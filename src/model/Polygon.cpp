/*
 * Scans an outline's vertices for its extent, and its edges for the crossings that decide whether
 * a point is inside.
 */
#include "model/Polygon.h"

#include <algorithm>
#include <cstddef>

namespace corvane {

PolygonBounds ComputePolygonBounds(PolygonView polygon) {
    PolygonBounds b{0.0, 0.0, 0.0, 0.0, false};
    if (polygon.empty()) return b;
    // Seeding from the first vertex keeps the origin out of the box unless the outline reaches it.
    b = {polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y, true};
    for (const PointD& p : polygon) {
        b.minX = std::min(b.minX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxX = std::max(b.maxX, p.x);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

bool PointInPolygon(PolygonView polygon, double px, double py) {
    const std::size_t n = polygon.size();
    if (n < 3) return false;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const PointD& a = polygon[i];
        const PointD& b = polygon[j];
        // A vertex exactly at py counts as not below it, so two edges sharing it are not both
        // miscounted. Horizontal edges never pass, which keeps the divisor below nonzero.
        if ((a.y > py) != (b.y > py)) {
            const double xc = (py - a.y) * (b.x - a.x) / (b.y - a.y) + a.x;
            // Only crossings to the right toggle: in a square from 0 to 4, the point (1, 2) passes
            // the edge at x = 4 but not the one at 0, so it is inside.
            if (px < xc) inside = !inside;
        }
    }
    return inside;
}

}  // namespace corvane
