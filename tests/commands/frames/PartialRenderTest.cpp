// The host's everyday render conditions: a smart render asked for part of the
// layer, and renders at reduced resolution (every nth pixel of the layer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FrameScene.h"

namespace frames {
namespace {

std::string RectName(const PF_LRect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// The pixels of `whole` inside layer rectangle r.
Frame Crop(const Frame& whole, const PF_LRect& r) {
    Frame part(r.right - r.left, r.bottom - r.top, whole.depth());
    for (A_long y = r.top; y < r.bottom; ++y) {
        for (A_long x = r.left; x < r.right; ++x) part.Set(x - r.left, y - r.top, whole.Get(x, y));
    }
    return part;
}

// Layer pixels (n i, n j): what a render at 1/n covers.
Frame EveryNth(const Frame& whole, A_long n) {
    Frame small((whole.width() + n - 1) / n, (whole.height() + n - 1) / n, whole.depth());
    for (A_long y = 0; y < small.height(); ++y) {
        for (A_long x = 0; x < small.width(); ++x) small.Set(x, y, whole.Get(x * n, y * n));
    }
    return small;
}

// A smart render of rectangle r alone: the output frame holds just the
// result rectangle, which must be the request.
Frame RenderPart(Host& host, const PF_LRect& r, Depth depth) {
    hostsim::PreRender pre = host.SmartPreRender(0, {.rect = r});
    ExpectSucceeded(pre.result);
    const PF_LRect got = pre.output.result_rect;
    EXPECT_EQ(RectName(got), RectName(r));
    Frame out = StaleOutput(got.right - got.left, got.bottom - got.top, depth);
    ExpectSucceeded(host.SmartRender(pre, out));
    return out;
}

std::vector<PF_PathVertex> StarOutline() {
    return Star(9, 14.3, 20.6, 11.2, 5.1, 0.2);
}

// Three regions on a 64 x 48 layer, none on whole pixels: a star turned,
// scaled and moved far to the right (into rectangles it does not start in), a
// box pushed against the bottom-right corner, and a circle pulled over the
// top edge.
void SetScene(Host& host) {
    SetRegion(host, {.region = 1,
                     .mask = host.AddMask("star", StarOutline()),
                     .positionX = 31.4,
                     .positionY = 3.7,
                     .anchorX = 14.3,
                     .anchorY = 20.6,
                     .scale = 118,
                     .rotation = 23});
    SetRegion(host, {.region = 2,
                     .mask = host.AddMask("box", Rect(44.25, 30.5, 61.75, 45.5)),
                     .positionX = 4.6,
                     .positionY = 3.3,
                     .anchorX = 53,
                     .anchorY = 38,
                     .link = false,
                     .scaleX = 90,
                     .scaleY = 120,
                     .opacity = 80});
    SetRegion(host, {.region = 3,
                     .mask = host.AddMask("circle", Circle(24, 36.5, 9.5, 7.25)),
                     .positionX = -2.2,
                     .positionY = -6.9,
                     .anchorX = 36.5,
                     .anchorY = 9.5,
                     .rotation = -41});
}

TEST_F(FramesTest, PartialRequestGivesTheSameRectangleOfTheWholeLayer) {
    constexpr A_long kW = 64, kH = 48;
    const PF_LRect rects[] = {
        {30, 10, 50, 30},  // interior; the star moves into it from the left
        {40, 26, 56, 36},  // only the moved star reaches it: its source lies outside
        {0, 0, 16, 12},    // top-left corner
        {48, 36, 64, 48},  // bottom-right corner, the box pushed against it
        {20, 0, 64, 5},    // along the top edge, the circle pulled over it
        {0, 20, 64, 21},   // one row across the layer
        {63, 0, 64, 48},   // the last column
    };
    for (Depth depth : kAllDepths) {
        const Frame layer = OpaqueLayer(kW, kH, depth);
        for (int mode = 1; mode <= 3; ++mode) {
            for (int quality : {1, 2}) {
                host_ = MakeHost();
                host().SetLayer(layer);
                SetScene(host());
                SetModes(host(), mode, quality);
                const Frame whole = RenderOn(host(), Path::kSmart, 0, StaleOutput(kW, kH, depth));
                for (const PF_LRect& r : rects) {
                    SCOPED_TRACE(DepthName(depth) + " mode " + std::to_string(mode) + " quality " +
                                 std::to_string(quality) + " rect " + RectName(r));
                    EXPECT_TRUE(SamePixels(RenderPart(host(), r, depth), Crop(whole, r)));
                }
                EXPECT_TRUE(host().LedgerBalanced()) << host().LedgerReport();
            }
        }
    }
}

TEST_F(FramesTest, PartialRequestAsksForTheInputOfRegionsMovingIntoIt) {
    host().SetLayer(OpaqueLayer(64, 48, Depth::k8));
    SetScene(host());
    // Nothing moves into the top-left corner: the input asked for is the request.
    hostsim::PreRender corner = host().SmartPreRender(0, {.rect = PF_LRect{0, 0, 4, 4}});
    ExpectSucceeded(corner.result);
    ASSERT_TRUE(host().LastLayerRequest());
    EXPECT_EQ(RectName(host().LastLayerRequest()->rect), RectName(PF_LRect{0, 0, 4, 4}));
    corner.Abandon();
    // The moved star reaches (40, 26)-(56, 36): the input reaches back to its
    // source at the left, one pixel beyond its outline for the sampler.
    hostsim::PreRender pre = host().SmartPreRender(0, {.rect = PF_LRect{40, 26, 56, 36}});
    ExpectSucceeded(pre.result);
    const PF_LRect asked = host().LastLayerRequest()->rect;
    double starLeft = 1e9;
    for (const PF_PathVertex& v : StarOutline()) starLeft = std::min(starLeft, v.x);
    EXPECT_EQ(asked.left, static_cast<A_long>(std::floor(starLeft)) - 1);
    EXPECT_LE(asked.top, 26);
    EXPECT_GE(asked.right, 56);
    EXPECT_GE(asked.bottom, 36);
    // The output still never reaches beyond the request.
    EXPECT_EQ(RectName(pre.output.result_rect), RectName(PF_LRect{40, 26, 56, 36}));
    pre.Abandon();
}

// At 1/n the host hands over layer pixels (n i, n j), scales point values by
// 1/n and keeps mask vertices in full-resolution pixels. With outlines, anchors
// and moves on multiples of 12, every region edge and every sample falls on
// the same layer pixels at full and at reduced resolution: the reduced render
// is exactly every nth pixel of the full one, in both qualities.
TEST_F(FramesTest, ReducedResolutionIsEveryNthPixelOfTheFullRender) {
    constexpr A_long kW = 96, kH = 72;
    for (Depth depth : kAllDepths) {
        const Frame layer = OpaqueLayer(kW, kH, depth);
        for (int mode = 1; mode <= 3; ++mode) {
            for (int quality : {1, 2}) {
                host_ = MakeHost();
                host().SetLayer(layer);
                SetModes(host(), mode, quality);
                SetRegion(host(), {.region = 1,
                                   .mask = host().AddMask("a", Rect(12, 12, 48, 36)),
                                   .positionX = 24,
                                   .positionY = 12,
                                   .anchorX = 24,
                                   .anchorY = 24});
                SetRegion(host(), {.region = 2,
                                   .mask = host().AddMask("b", Rect(60, 36, 84, 72)),
                                   .positionX = -36,
                                   .positionY = -24,
                                   .anchorX = 72,
                                   .anchorY = 48});
                for (Path path : kBothPaths) {
                    host().SetDownsample(1);
                    const Frame full = RenderOn(host(), path, 0, StaleOutput(kW, kH, depth));
                    for (A_long n : {2, 3, 4}) {
                        SCOPED_TRACE(std::string(PathName(path)) + " " + DepthName(depth) +
                                     " mode " + std::to_string(mode) + " quality " +
                                     std::to_string(quality) + " at 1/" + std::to_string(n));
                        host().SetDownsample(n);
                        const PF_LRect b = host().LayerBounds();
                        ASSERT_EQ(RectName(b), RectName(PF_LRect{0, 0, kW / n, kH / n}));
                        const Frame small =
                            RenderOn(host(), path, 0, StaleOutput(b.right, b.bottom, depth));
                        EXPECT_TRUE(SamePixels(small, EveryNth(full, n)));
                    }
                }
            }
        }
    }
}

// A smooth picture: bilinear sampling at reduced resolution then differs from
// the full render only by how far the picture changes within a pixel.
Frame GradientLayer(A_long width, A_long height, Depth depth) {
    Frame f(width, height, depth);
    const double fs = hostsim::FullScale(depth);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            // Whole channel values in the integer formats.
            const auto at = [&](double c) {
                return depth == Depth::kFloat ? c : std::round(fs * c);
            };
            f.Set(x, y, {fs, at(u), at(v), at(1 - u * v)});
        }
    }
    return f;
}

// Turned and scaled regions at Half resolution against the full render's
// every second pixel, "Regions Only" so coverage shows in alpha:
// - the drawn area's centre lies within half a layer pixel of the full one's;
// - a pixel drawn in one and not the other lies on the region's edge (its
//   neighbourhood in the full render holds drawn and undrawn pixels);
// - away from the edge, colours differ by at most 3 % of full scale (the
//   picture's change over about a layer pixel), in Draft and in Normal.
TEST_F(FramesTest, HalfResolutionKeepsRegionsInPlace) {
    constexpr A_long kW = 96, kH = 64;
    for (Depth depth : kAllDepths) {
        for (int quality : {1, 2}) {
            SCOPED_TRACE(DepthName(depth) + " quality " + std::to_string(quality));
            host_ = MakeHost();
            host().SetLayer(GradientLayer(kW, kH, depth));
            SetModes(host(), 3, quality);
            SetRegion(host(), {.region = 1,
                               .mask = host().AddMask("star", Star(10, 30, 30, 16, 8)),
                               .positionX = 25.5,
                               .positionY = 3.25,
                               .anchorX = 30,
                               .anchorY = 30,
                               .scale = 125,
                               .rotation = 30});
            const Frame full = RenderOn(host(), Path::kSmart, 0, StaleOutput(kW, kH, depth));
            host().SetDownsample(2);
            const Frame half =
                RenderOn(host(), Path::kSmart, 0, StaleOutput(kW / 2, kH / 2, depth));
            const Frame every2nd = EveryNth(full, 2);
            const double fs = hostsim::FullScale(depth);

            // Centres of the drawn area, in full-resolution layer pixels.
            double fx = 0, fy = 0, fw = 0, hx = 0, hy = 0, hw = 0;
            for (A_long y = 0; y < kH; ++y) {
                for (A_long x = 0; x < kW; ++x) {
                    const double a = full.Get(x, y).a / fs;
                    fx += a * (x + 0.5), fy += a * (y + 0.5), fw += a;
                }
            }
            for (A_long y = 0; y < kH / 2; ++y) {
                for (A_long x = 0; x < kW / 2; ++x) {
                    const double a = half.Get(x, y).a / fs;
                    hx += a * 2 * (x + 0.5), hy += a * 2 * (y + 0.5), hw += a;
                }
            }
            ASSERT_GT(fw, 100.0);
            ASSERT_GT(hw, 25.0);
            EXPECT_NEAR(hx / hw, fx / fw, 0.5);
            EXPECT_NEAR(hy / hw, fy / fw, 0.5);

            int edgeOnly = 0, interior = 0;
            double worst = 0;
            for (A_long y = 0; y < kH / 2; ++y) {
                for (A_long x = 0; x < kW / 2; ++x) {
                    bool anyDrawn = false, anyEmpty = false;
                    for (A_long dy = -2; dy <= 2; ++dy) {
                        for (A_long dx = -2; dx <= 2; ++dx) {
                            const A_long sx = 2 * x + dx, sy = 2 * y + dy;
                            if (sx < 0 || sy < 0 || sx >= kW || sy >= kH) continue;
                            (full.Get(sx, sy).a > 0 ? anyDrawn : anyEmpty) = true;
                        }
                    }
                    const hostsim::Color h = half.Get(x, y), s = every2nd.Get(x, y);
                    if ((h.a > 0) != (s.a > 0)) {
                        if (anyDrawn && anyEmpty) {
                            ++edgeOnly;
                        } else {
                            ADD_FAILURE() << "pixel (" << x << ", " << y
                                          << ") drawn in one render only, away from the edge";
                        }
                        continue;
                    }
                    if (anyEmpty || h.a == 0) continue;
                    ++interior;
                    const double d = std::max({std::fabs(h.r - s.r), std::fabs(h.g - s.g),
                                               std::fabs(h.b - s.b)}) /
                                     fs;
                    worst = std::max(worst, d);
                }
            }
            EXPECT_GT(interior, 40);
            EXPECT_LE(edgeOnly, interior / 2);
            EXPECT_LE(worst, 0.03);
        }
    }
}

}  // namespace
}  // namespace frames
