// The legacy and the smart path draw the same pixels for the same scene.
#include <gtest/gtest.h>

#include "FrameScene.h"

namespace frames {
namespace {

constexpr A_long kW = 73, kH = 51;

// Four regions: a rectangle turned, scaled and faded; a 1024-vertex star
// scaled unevenly; a triangle moved by a fraction; a disabled region with a
// mask. The layer has translucent pixels.
void BuildScene(Host& host, Depth depth) {
    Frame layer(kW, kH, depth, /*padBytes=*/12);
    layer.FillPattern(1234);
    host.SetLayer(layer);
    SetRegion(host, {.region = 1,
                     .mask = host.AddMask("rect", Rect(5, 6, 30, 25)),
                     .positionX = 12.25,
                     .positionY = 3.5,
                     .anchorX = 17,
                     .anchorY = 15,
                     .scale = 110,
                     .rotation = 17,
                     .opacity = 80});
    SetRegion(host, {.region = 2,
                     .mask = host.AddMask("star", Star(1024, 44, 26, 22, 6)),
                     .positionX = -6,
                     .positionY = 2,
                     .anchorX = 44,
                     .anchorY = 26,
                     .link = false,
                     .scaleX = 90,
                     .scaleY = 120,
                     .rotation = -40});
    SetRegion(host, {.region = 5,
                     .mask = host.AddMask("tri", hostsim::Vertices({{60, 3}, {70, 40}, {50, 30}})),
                     .positionX = -20.75,
                     .positionY = 7.125,
                     .opacity = 55});
    RegionControls disabled{.region = 8, .mask = host.AddMask("off", Rect(0, 0, 20, 20))};
    disabled.enabled = false;
    disabled.positionX = 30;
    SetRegion(host, disabled);
}

TEST(PathParityTest, BothPathsDrawTheSamePixels) {
    for (Depth depth : kAllDepths) {
        auto host = MakeHost();
        BuildScene(*host, depth);
        for (int mode : {1, 2, 3}) {
            for (int quality : {1, 2, 3}) {
                SCOPED_TRACE(DepthName(depth) + " mode " + std::to_string(mode) + " quality " +
                             std::to_string(quality));
                SetModes(*host, mode, quality);
                const Frame before = StaleOutput(kW, kH, depth, 8, /*bottomUp=*/true);
                const Frame legacy = RenderOn(*host, Path::kLegacy, 0, before);
                const Frame smart = RenderOn(*host, Path::kSmart, 0, before);
                EXPECT_TRUE(SamePixels(smart, legacy));
                // Something was drawn: the scene is not a copy of the input.
                EXPECT_FALSE(legacy.SamePixels(host->Layer()));
            }
        }
        EXPECT_TRUE(host->LedgerBalanced()) << host->LedgerReport();
    }
}

TEST(PathParityTest, SmartPathDrawsTheFirst1024Vertices) {
    // A 1500-vertex circle: its first 1024 vertices close with a chord, so
    // the truncated outline is visibly smaller than the whole one.
    const auto circle = Circle(1500, 36, 25, 20);
    const std::vector<PF_PathVertex> first1024(circle.begin(), circle.begin() + 1024);
    for (Depth depth : kAllDepths) {
        for (int mode : {1, 2, 3}) {
            SCOPED_TRACE(DepthName(depth) + " mode " + std::to_string(mode));
            auto host = MakeHost();
            host->SetLayer(OpaqueLayer(kW, kH, depth));
            SetModes(*host, mode, 2);
            const PF_PathID whole = host->AddMask("whole", circle);
            const PF_PathID truncated = host->AddMask("truncated", first1024);
            RegionControls region{.region = 3, .mask = whole, .positionX = 4.5, .rotation = 10};
            region.anchorX = 36;
            region.anchorY = 25;
            SetRegion(*host, region);
            const Frame before = StaleOutput(kW, kH, depth);
            const Frame smart = RenderOn(*host, Path::kSmart, 0, before);
            const Frame legacyWhole = RenderOn(*host, Path::kLegacy, 0, before);
            region.mask = truncated;
            SetRegion(*host, region);
            const Frame legacyTruncated = RenderOn(*host, Path::kLegacy, 0, before);
            EXPECT_TRUE(SamePixels(smart, legacyTruncated));
            EXPECT_FALSE(smart.SamePixels(legacyWhole));
        }
    }
}

}  // namespace
}  // namespace frames
