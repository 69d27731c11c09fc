// The three composite modes on both render paths and in all three formats.
#include <gtest/gtest.h>

#include <limits>

#include "CompositeModel.h"
#include "FrameScene.h"

namespace frames {
namespace {

constexpr A_long kW = 40, kH = 20;

struct Case {
    Path path;
    Depth depth;
    int mode;
    int quality;
};

std::string Describe(const Case& c) {
    return std::string(PathName(c.path)) + " " + DepthName(c.depth) + " mode " +
           std::to_string(c.mode) + " quality " + std::to_string(c.quality);
}

std::vector<Case> AllCases(std::initializer_list<int> modes, std::initializer_list<int> qualities) {
    std::vector<Case> cases;
    for (Path p : kBothPaths)
        for (Depth d : kAllDepths)
            for (int m : modes)
                for (int q : qualities) cases.push_back({p, d, m, q});
    return cases;
}

// Each region a rectangle moved by whole pixels; the render must match the
// model. Returns the rendered frame.
Frame ExpectMoves(Host& host, const Case& c, const std::vector<Move>& moves, A_long outW = kW,
                  A_long outH = kH) {
    const Frame layer = OpaqueLayer(kW, kH, c.depth);
    host.SetLayer(layer);
    SetModes(host, c.mode, c.quality);
    for (size_t i = 0; i < moves.size(); ++i) {
        const Move& m = moves[i];
        RegionControls rc;
        rc.region = static_cast<int>(i) + 1;
        rc.mask = host.AddMask("m" + std::to_string(i), Rect(m.left, m.top, m.right, m.bottom));
        rc.positionX = m.dx;
        rc.positionY = m.dy;
        rc.anchorX = (m.left + m.right) / 2.0;
        rc.anchorY = (m.top + m.bottom) / 2.0;
        SetRegion(host, rc);
    }
    const Frame before = StaleOutput(outW, outH, c.depth);
    const Frame out = RenderOn(host, c.path, 0, before);
    EXPECT_TRUE(SamePixels(out, ExpectedComposite(layer, before, c.mode, moves)));
    return out;
}

// What the render command of a path answered at time 0; on the smart path the
// pre-render must succeed first.
hostsim::CommandResult RenderCommandOn(Host& host, Path path, Frame& output) {
    if (path == Path::kLegacy) return host.Render(0, output);
    const hostsim::SmartPairResult pair = host.SmartRenderPair(0, output);
    ExpectSucceeded(pair.pre);
    return pair.render;
}

TEST(CompositeTest, MoveByTenPixels) {
    // The region overlaps its own moved copy, so "Cut Original Region" keeps
    // the copy where the two meet.
    for (const Case& c : AllCases({1, 2, 3}, {1, 2, 3})) {
        SCOPED_TRACE(Describe(c));
        auto host = MakeHost();
        ExpectMoves(*host, c, {{4, 5, 20, 13, 10, 0}});
        EXPECT_TRUE(host->LedgerBalanced()) << host->LedgerReport();
    }
}

TEST(CompositeTest, LaterRegionDrawsOverEarlierOne) {
    // Region 2 lands partly on region 1's moved copy.
    for (const Case& c : AllCases({1, 3}, {2})) {
        SCOPED_TRACE(Describe(c));
        auto host = MakeHost();
        ExpectMoves(*host, c, {{0, 0, 10, 10, 10, 0}, {0, 10, 10, 20, 15, -10}});
    }
}

TEST(CompositeTest, CutComesBeforeAnyRegionIsDrawn) {
    // Region 1 moves into region 2's source area; region 2's cut must not
    // erase it. Region 3 has no usable outline and cuts nothing.
    for (const Case& c : AllCases({2}, {1, 2})) {
        SCOPED_TRACE(Describe(c));
        auto host = MakeHost();
        RegionControls open;
        open.region = 3;
        open.mask = host->AddMask("open", Rect(0, 10, 40, 20), /*closed=*/false);
        SetRegion(*host, open);
        const Frame out = ExpectMoves(*host, c, {{2, 2, 8, 8, 20, 0}, {20, 0, 30, 10, 0, 10}});
        // Pixel (3, 3) of the layer now sits at (23, 3), inside region 2's source area.
        EXPECT_EQ(out.Get(23, 3), OpaqueLayer(kW, kH, c.depth).Get(3, 3));
    }
}

TEST(CompositeTest, OutputOfAnotherSizeThanInput) {
    for (const Case& c : AllCases({1, 2, 3}, {2})) {
        SCOPED_TRACE(Describe(c));
        // Larger: the moved region reaches past the input's right and bottom
        // edges. Smaller: nothing is written beyond the output.
        ExpectMoves(*MakeHost(), c, {{30, 5, 40, 15, 8, 10}}, kW + 10, kH + 10);
        ExpectMoves(*MakeHost(), c, {{2, 2, 20, 10, 10, 4}}, kW - 13, kH - 7);
    }
}

TEST(CompositeTest, OutputOfAnotherDepthThanInputIsRefusedUntouched) {
    // A host never sends two depths; copying one into the other would run past
    // the rows of the frame with the smaller pixels.
    for (Path path : kBothPaths) {
        for (Depth in : kAllDepths) {
            for (Depth out : kAllDepths) {
                if (in == out) continue;
                SCOPED_TRACE(std::string(PathName(path)) + " " + DepthName(in) + " into " +
                             DepthName(out));
                auto host = MakeHost();
                host->SetLayer(OpaqueLayer(kW, kH, in));
                SetRegion(
                    *host,
                    {.region = 1, .mask = host->AddMask("m", Rect(2, 2, 12, 12)), .positionX = 3});
                const Frame before = StaleOutput(kW, kH, out);
                Frame frame = before;
                const hostsim::CommandResult r = RenderCommandOn(*host, path, frame);
                EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
                EXPECT_TRUE(r.balanced) << r.ledger;
                EXPECT_TRUE(SamePixels(frame, before));
                EXPECT_TRUE(frame.PaddingIntact());
            }
        }
    }
}

TEST(CompositeTest, NonFiniteSettingsLeaveTheFrameIntact) {
    // Over Original: whatever such a region does or does not draw, the
    // output outside it is the input, and nothing lands outside the frame.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RegionControls rows[] = {
        {.scale = nan},
        {.scale = inf},
        {.rotation = nan},
        {.rotation = inf},
        {.link = false, .scaleX = 1e300, .scaleY = -1e300},
        {.positionX = 30000,
         .positionY = -30000,
         .anchorX = -30000,
         .anchorY = 30000,
         .scale = 400},
    };
    for (Depth depth : kAllDepths) {
        for (Path path : kBothPaths) {
            for (const RegionControls& row : rows) {
                SCOPED_TRACE(DepthName(depth) + " " + PathName(path) + " scale " +
                             std::to_string(row.scale) + " rotation " +
                             std::to_string(row.rotation));
                auto host = MakeHost();
                const Frame layer = OpaqueLayer(kW, kH, depth);
                host->SetLayer(layer);
                SetModes(*host, 1, 2);
                RegionControls c = row;
                c.mask = host->AddMask("m", Rect(20, 0, 40, 20));
                SetRegion(*host, c);
                const Frame out =
                    RenderOn(*host, path, 0, StaleOutput(kW, kH, depth, 8, /*bottomUp=*/true));
                for (A_long y = 0; y < kH; ++y)
                    for (A_long x = 0; x < 20; ++x) ASSERT_EQ(out.Get(x, y), layer.Get(x, y));
            }
        }
    }
}

TEST(CompositeTest, NoUsableRegionCopiesTheInput) {
    // Disabled regions, enabled regions without a mask, an open mask and a
    // two-vertex mask: nothing can draw, so the output is the input in every
    // mode. The layer has translucent pixels, which a copy keeps exactly.
    for (const Case& c : AllCases({1, 2, 3}, {2})) {
        SCOPED_TRACE(Describe(c));
        auto host = MakeHost();
        // Padded input rows and a bottom-up output: each row found through its own stride.
        Frame layer(kW, kH, c.depth, /*padBytes=*/4);
        layer.FillPattern(7);
        host->SetLayer(layer);
        SetModes(*host, c.mode, c.quality);
        RegionControls disabled{.region = 1, .mask = host->AddMask("a", Rect(0, 0, 10, 10))};
        disabled.enabled = false;
        disabled.positionX = 5;
        SetRegion(*host, disabled);
        SetRegion(*host, RegionControls{.region = 2});
        SetRegion(*host, RegionControls{.region = 3,
                                        .mask = host->AddMask("open", Rect(0, 0, 9, 9), false)});
        SetRegion(*host, RegionControls{
                             .region = 4,
                             .mask = host->AddMask("line", hostsim::Vertices({{0, 0}, {9, 9}}))});
        EXPECT_TRUE(SamePixels(
            RenderOn(*host, c.path, 0, StaleOutput(kW, kH, c.depth, 16, /*bottomUp=*/true)),
            layer));
    }
}

TEST(CompositeTest, NoUsableRegionWithLargerOutput) {
    // The input lands top-left. The legacy path starts "Regions Only" from a
    // cleared frame; the smart path only copies when nothing can draw, so the
    // rest keeps what the output held.
    for (const Case& c : AllCases({1, 2, 3}, {2})) {
        SCOPED_TRACE(Describe(c));
        auto host = MakeHost();
        const Frame layer = OpaqueLayer(kW, kH, c.depth);
        host->SetLayer(layer);
        SetModes(*host, c.mode, c.quality);
        const Frame before = StaleOutput(kW + 7, kH + 3, c.depth);
        const Frame out = RenderOn(*host, c.path, 0, before);
        const int modelMode = c.path == Path::kSmart ? 1 : c.mode;
        EXPECT_TRUE(SamePixels(out, ExpectedComposite(layer, before, modelMode, {})));
    }
}

TEST(CompositeTest, ParametersAndMasksAreReadAtTheFrameTime) {
    // Position and mask move linearly from frame 0 to frame 10; the region
    // is switched on at frame 4 (held). Frame 5 is the half-way state.
    for (const Case& c : AllCases({2}, {1, 2})) {
        SCOPED_TRACE(Describe(c));
        auto host = MakeHost();
        const Frame layer = OpaqueLayer(kW, kH, c.depth);
        host->SetLayer(layer);
        SetModes(*host, c.mode, c.quality);
        const PF_PathID mask = host->AddMask("moving", Rect(4, 5, 14, 13));
        host->SetMaskKeyframe(mask, host->FrameTime(0), Rect(4, 5, 14, 13));
        host->SetMaskKeyframe(mask, host->FrameTime(10), Rect(14, 5, 24, 13));
        SetRegion(*host, RegionControls{.region = 1, .mask = mask});
        const auto& m = MapOf(1);
        host->SetKeyframe(m.positionParam, host->FrameTime(0), ParamValue::Point(0, 0));
        host->SetKeyframe(m.positionParam, host->FrameTime(10), ParamValue::Point(20, 0));
        host->SetKeyframe(m.enableParam, host->FrameTime(0), ParamValue::Checkbox(0));
        host->SetKeyframe(m.enableParam, host->FrameTime(4), ParamValue::Checkbox(1));

        const Frame before = StaleOutput(kW, kH, c.depth);
        EXPECT_TRUE(SamePixels(RenderOn(*host, c.path, host->FrameTime(2), before), layer));
        EXPECT_TRUE(SamePixels(RenderOn(*host, c.path, host->FrameTime(5), before),
                               ExpectedComposite(layer, before, 2, {{9, 5, 19, 13, 10, 0}})));
    }
}

TEST(CompositeTest, MissingWorldSuiteFallsBackToTheFrameFlags) {
    // Without "PF World Suite" the format comes from the DEEP flag: right for
    // 8- and 16-bit frames. The render goes on and posts the message.
    for (Depth depth : {Depth::k8, Depth::k16}) {
        for (Path path : kBothPaths) {
            SCOPED_TRACE(DepthName(depth) + " " + PathName(path));
            auto host = MakeHost();
            const Frame layer = OpaqueLayer(kW, kH, depth);
            host->SetLayer(layer);
            SetModes(*host, 1, 2);
            SetRegion(*host, RegionControls{.region = 1,
                                            .mask = host->AddMask("m", Rect(4, 5, 20, 13)),
                                            .positionX = 10});
            host->RemoveSuite(kPFWorldSuite);
            const Frame before = StaleOutput(kW, kH, depth);
            Frame out = before;
            const hostsim::CommandResult r = RenderCommandOn(*host, path, out);
            EXPECT_EQ(r.err, PF_Err_NONE);
            EXPECT_TRUE(r.out.out_flags & hostsim::values::kOutFlagDisplayErrorMessage);
            EXPECT_EQ(r.Message(), "Not able to acquire AEFX Suite.");
            EXPECT_TRUE(
                SamePixels(out, ExpectedComposite(layer, before, 1, {{4, 5, 20, 13, 10, 0}})));
            EXPECT_TRUE(host->LedgerBalanced()) << host->LedgerReport();
        }
    }
}

TEST(CompositeTest, CompositeModeOutsideTheListStartsFromACopy) {
    for (Path path : kBothPaths) {
        SCOPED_TRACE(PathName(path));
        auto host = MakeHost();
        ExpectMoves(*host, Case{path, Depth::k8, 1, 2}, {{4, 5, 20, 13, 10, 0}});
        host->SetValue(corvane::kCompositeModeParam, ParamValue::Popup(7));
        const Frame layer = OpaqueLayer(kW, kH, Depth::k8);
        const Frame before = StaleOutput(kW, kH, Depth::k8);
        EXPECT_TRUE(SamePixels(RenderOn(*host, path, 0, before),
                               ExpectedComposite(layer, before, 1, {{4, 5, 20, 13, 10, 0}})));
    }
}

}  // namespace
}  // namespace frames
