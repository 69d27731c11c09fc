// Mask outlines at reduced resolution: the host's downsample factors, and
// what counts as no reduction.
#include <gtest/gtest.h>

#include <vector>

#include "model/FrameScale.h"

namespace corvane {
namespace {

// Each axis is judged on its own: {0, 2} with {1, 2} gives 1.0 and 0.5, so an unusable x ratio
// leaves y reduced. A zero or negative numerator, a zero denominator and a ratio above one give
// 1.0.
TEST(FrameScale, FactorsAreRatiosUpToOneAndAnythingElseIsFull) {
    struct Row {
        PF_RationalScale x, y;
        double wantX, wantY;
    };
    const Row rows[] = {
        {{1, 1}, {1, 1}, 1.0, 1.0}, {{1, 2}, {1, 2}, 0.5, 0.5}, {{1, 3}, {1, 4}, 1.0 / 3, 0.25},
        {{2, 4}, {1, 1}, 0.5, 1.0}, {{0, 2}, {1, 2}, 1.0, 0.5}, {{-1, 2}, {1, 0}, 1.0, 1.0},
        {{3, 2}, {1, 2}, 1.0, 0.5},  // above full resolution: not a reduction
    };
    for (const Row& r : rows) {
        PF_InData in{};
        in.downsample_x = r.x;
        in.downsample_y = r.y;
        const FrameScale s = GetFrameScale(&in);
        EXPECT_EQ(s.x, r.wantX) << r.x.num << "/" << r.x.den;
        EXPECT_EQ(s.y, r.wantY) << r.y.num << "/" << r.y.den;
    }
    EXPECT_TRUE(GetFrameScale(nullptr).IsFull());
}

TEST(FrameScale, OutlinesScaleOnEachAxis) {
    std::vector<PointD> outline = {{10.5, 3.0}, {-4.0, 0.1}, {30.0, 21.0}};
    // Both factors are powers of two, so the products checked below are exact and can be compared
    // with EXPECT_EQ: 10.5 * 0.5 is 5.25 and 21.0 * 0.25 is 5.25.
    ScaleOutline(outline, {0.5, 0.25});
    EXPECT_EQ(outline[0].x, 5.25);
    EXPECT_EQ(outline[0].y, 0.75);
    EXPECT_EQ(outline[1].x, -2.0);
    EXPECT_EQ(outline[2].y, 5.25);
    EXPECT_EQ(outline[2].x, 15.0);
}

}  // namespace
}  // namespace corvane
