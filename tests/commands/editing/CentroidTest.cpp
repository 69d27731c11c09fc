// Area centroid of mask outlines, and its fallback to the bounding box centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/UserChangedParam.h"

namespace corvane {
namespace {

// Bounds written here rather than taken from the renderer, so a fault there
// does not hide one in the centroid.
PolygonBounds BoundsOf(const Polygon& p) {
    if (p.empty()) return PolygonBounds{0, 0, 0, 0, false};
    PolygonBounds b{p[0].x, p[0].y, p[0].x, p[0].y, true};
    for (const PointD& v : p) {
        b.minX = std::min(b.minX, v.x);
        b.minY = std::min(b.minY, v.y);
        b.maxX = std::max(b.maxX, v.x);
        b.maxY = std::max(b.maxY, v.y);
    }
    return b;
}

struct CentroidCase {
    std::string name;
    Polygon polygon;
    PointD expected;
};

TEST(PolygonCentroid, Cases) {
    const std::vector<CentroidCase> cases = {
        {"square", {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {50, 50}},
        {"rectangle", {{10, 10}, {110, 10}, {110, 60}, {10, 60}}, {60, 35}},
        {"rectangle reversed", {{10, 60}, {110, 60}, {110, 10}, {10, 10}}, {60, 35}},
        {"triangle", {{0, 0}, {3, 0}, {0, 3}}, {1, 1}},
        // Area-weighted, not the box centre (1, 1) nor the vertex mean.
        {"L shape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {2.5 / 3, 2.5 / 3}},
        {"negative coordinates", {{-30, -10}, {-10, -10}, {-10, 10}, {-30, 10}}, {-20, 0}},
        // No area: the box centre.
        {"collinear", {{0, 0}, {10, 5}, {4, 2}, {20, 10}}, {10, 5}},
        {"repeated point", {{7, 3}, {7, 3}, {7, 3}}, {7, 3}},
        {"area below threshold", {{0, 0}, {1e-5, 0}, {0, 1e-5}}, {5e-6, 5e-6}},
        {"two vertices", {{0, 0}, {4, 8}}, {2, 4}},
        {"one vertex", {{3, -5}}, {3, -5}},
    };
    for (const CentroidCase& c : cases) {
        const PointD got = PolygonCentroid(c.polygon, BoundsOf(c.polygon));
        EXPECT_NEAR(got.x, c.expected.x, 1e-9) << c.name;
        EXPECT_NEAR(got.y, c.expected.y, 1e-9) << c.name;
    }
}

// A self-crossing bow tie has zero signed area: the box centre, not a
// division by (almost) zero.
TEST(PolygonCentroid, BowTieFallsBackToBoxCentre) {
    const Polygon bowTie = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    const PointD got = PolygonCentroid(bowTie, BoundsOf(bowTie));
    EXPECT_DOUBLE_EQ(got.x, 5);
    EXPECT_DOUBLE_EQ(got.y, 5);
}

}  // namespace
}  // namespace corvane
