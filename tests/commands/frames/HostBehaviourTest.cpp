// What the real host does beyond the plain render: Premiere Pro as the host,
// the smart output's largest rectangle, masks the host has already applied,
// and field rendering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameScene.h"
#include "PrivateModule.h"

namespace frames {
namespace {

using hostsim::Color;
using hostsim::MaskMode;

std::string RectName(const PF_LRect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

bool Empty(const PF_LRect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// The smart render of the whole layer as the host shows it: the output
// world holds the result rectangle, and the layer outside it is empty.
Frame SmartWhole(Host& host, A_long time = 0) {
    const Frame& layer = host.Layer();
    return RenderOn(host, Path::kSmart, time,
                    StaleOutput(layer.width(), layer.height(), layer.depth()));
}

// ---------------------------------------------------------------------------
// Premiere Pro

TEST(PremierePro, RunsTheWholeLifeOfTheEffectWithoutAegpSuites) {
    const testsupport::PrivateModule module;  // its plug-in id has never been set
    Host host(hostsim::HostOptions::PremierePro());
    host.Load(module.path());
    const hostsim::CommandResult setup = host.GlobalSetup();
    ExpectSucceeded(setup);
    EXPECT_EQ(setup.out.out_flags, hostsim::values::kGlobalOutFlags);
    EXPECT_EQ(setup.out.out_flags2, hostsim::values::kGlobalOutFlags2);
    EXPECT_EQ(host.CallCount(hostsim::Call::RegisterWithAEGP), 0);
    for (const auto& call : host.Calls(hostsim::Call::AcquireSuite))
        EXPECT_NE(call.text.rfind("AEGP ", 0), 0u) << call.text;

    ExpectSucceeded(host.ParamsSetup());
    const corvane::RegionParamMap& m = MapOf(1);
    // Unlinking the scale in the panel: the X/Y pair is enabled, the uniform
    // scale greyed, and nothing is hidden (hiding needs AEGP suites).
    host.SetValue(m.linkScaleParam, ParamValue::Checkbox(0));
    ExpectSucceeded(host.UserChangedParam(m.linkScaleParam));
    ExpectSucceeded(host.UpdateParamsUi());
    ASSERT_TRUE(host.LastUiUpdate(m.scaleParam));
    EXPECT_TRUE(host.LastUiUpdate(m.scaleParam)->ui_flags & hostsim::values::kPuiDisabled);
    EXPECT_FALSE(host.StreamHidden(m.scaleParam));
    EXPECT_FALSE(host.StreamHidden(m.scaleXParam));

    // A legacy render of a moved region in 8-bit.
    for (int r = 2; r <= corvane::kNumRegions; ++r)
        host.SetValue(MapOf(r).enableParam, ParamValue::Checkbox(0));
    host.SetLayer(OpaqueLayer(32, 24, Depth::k8));
    SetRegion(host, {.region = 1,
                     .mask = host.AddMask("m", Rect(4, 4, 12, 12)),
                     .positionX = 10,
                     .anchorX = 8,
                     .anchorY = 8});
    Frame out = StaleOutput(32, 24, Depth::k8);
    ExpectSucceeded(host.Render(0, out));
    EXPECT_EQ(out.Get(15, 5), host.Layer().Get(5, 5));  // moved 10 to the right

    // Premiere Pro has neither smart rendering nor deep frames.
    EXPECT_THROW(host.SmartPreRender(0), hostsim::HostError);
    Frame deep(32, 24, Depth::k16);
    EXPECT_THROW(host.Render(0, deep), hostsim::HostError);
    EXPECT_TRUE(host.LedgerBalanced()) << host.LedgerReport();
}

// ---------------------------------------------------------------------------
// The smart output's largest rectangle

// A 64 x 48 layer; region 1 starts inside (8, 8)-(20, 20) and is moved 30
// to the right and 20 down, region 2 is pushed 6 pixels beyond the right edge.
void SetLandingScene(Host& host) {
    SetRegion(host, {.region = 1,
                     .mask = host.AddMask("inside", Rect(8, 8, 20, 20)),
                     .positionX = 30,
                     .positionY = 20,
                     .anchorX = 14,
                     .anchorY = 14});
    SetRegion(host, {.region = 2,
                     .mask = host.AddMask("edge", Rect(44, 2, 60, 10)),
                     .positionX = 10,
                     .anchorX = 52,
                     .anchorY = 6});
}

TEST_F(FramesTest, MaxResultRectIsTheSameForEveryRequestAndCoversWhereRegionsLand) {
    host().SetLayer(OpaqueLayer(64, 48, Depth::k8));
    SetLandingScene(host());
    // The input holds only (4, 4)-(24, 24), as when the host has cut the
    // layer to a mask or an earlier effect shrank it.
    host().SetInputCrop(PF_LRect{4, 4, 24, 24});
    // Region 1 lands on (38, 28)-(50, 40); region 2 is cut at the layer's edge.
    const PF_LRect expectedMax{4, 2, 64, 40};
    const PF_LRect requests[] = {
        {0, 0, 64, 48}, {0, 0, 10, 10}, {40, 30, 64, 48}, {0, 0, 0, 0}, {100, 100, 120, 120}};
    for (const PF_LRect& request : requests) {
        SCOPED_TRACE("request " + RectName(request));
        hostsim::PreRender pre = host().SmartPreRender(0, {.rect = request});
        ExpectSucceeded(pre.result);
        EXPECT_EQ(RectName(pre.output.max_result_rect), RectName(expectedMax));
        const PF_LRect want{std::max(request.left, expectedMax.left),
                            std::max(request.top, expectedMax.top),
                            std::min(request.right, expectedMax.right),
                            std::min(request.bottom, expectedMax.bottom)};
        if (Empty(want)) {
            EXPECT_TRUE(Empty(pre.output.result_rect)) << RectName(pre.output.result_rect);
        } else {
            EXPECT_EQ(RectName(pre.output.result_rect), RectName(want));
        }
        pre.Abandon();
    }
}

TEST_F(FramesTest, HostsimCatchesAMaximumThatFollowsTheRequest) {
    // An effect that answers with the request as its maximum, as Corvane once
    // did: hostsim's empty-request probe of the same frame shows it.
    Host fake;
    fake.UseEffect([](PF_Cmd cmd, PF_InData*, PF_OutData*, PF_ParamDef**, PF_LayerDef*,
                      void* extra) -> PF_Err {
        if (cmd == PF_Cmd_SMART_PRE_RENDER) {
            auto* pre = static_cast<PF_PreRenderExtra*>(extra);
            pre->output->result_rect = pre->input->output_request.rect;
            pre->output->max_result_rect = pre->input->output_request.rect;
        }
        return PF_Err_NONE;
    });
    fake.Options().throwOnImbalance = false;
    fake.SetLayer(Frame(16, 16, Depth::k8));
    hostsim::PreRender pre = fake.SmartPreRender(0, {.rect = PF_LRect{0, 0, 8, 8}});
    EXPECT_FALSE(pre.result.balanced);
    EXPECT_NE(pre.result.ledger.find("empty request"), std::string::npos) << pre.result.ledger;
}

// A region moved out of what the input holds appears whole, on the smart path
// as on the legacy path (which the host hands the whole layer), in every
// composite mode, whether the input was cut by an Add mask or cropped.
TEST_F(FramesTest, RegionMovedOutOfACutInputShowsInFull) {
    enum class Cut { kAddMask, kCrop };
    for (Cut cut : {Cut::kAddMask, Cut::kCrop}) {
        for (Depth depth : {Depth::k8, Depth::kFloat}) {
            for (int mode = 1; mode <= 3; ++mode) {
                SCOPED_TRACE(std::string(cut == Cut::kAddMask ? "add mask" : "crop") + " " +
                             DepthName(depth) + " mode " + std::to_string(mode));
                host_ = MakeHost();
                host().SetLayer(OpaqueLayer(64, 48, depth));
                SetLandingScene(host());
                SetModes(host(), mode, 2);
                if (cut == Cut::kAddMask) {
                    // The host applies the region's own mask before the effect.
                    host().SetMaskMode(host().MaskId("inside"), MaskMode::kAdd);
                } else {
                    host().SetInputCrop(PF_LRect{8, 8, 20, 20});
                }
                const Frame legacy = RenderOn(host(), Path::kLegacy, 0, StaleOutput(64, 48, depth));
                const Frame smart = SmartWhole(host());
                EXPECT_TRUE(SamePixels(smart, legacy));
                // The moved region, far outside what the input holds, is there.
                EXPECT_EQ(smart.Get(44, 34), host().Layer().Get(14, 14));
                EXPECT_EQ(smart.Get(38, 28), host().Layer().Get(8, 8));
                // The layer outside the cut is gone (the input held nothing there).
                EXPECT_EQ(smart.Get(2, 40), Color{});
            }
        }
    }
}

// Smart worlds larger than their rectangles, at non-zero origins, with
// padded rows: every part is still the same cut of the whole render.
TEST_F(FramesTest, LargerWorldsAreFoundByTheirOrigins) {
    host().SetLayer(OpaqueLayer(64, 48, Depth::k16));
    SetLandingScene(host());
    SetModes(host(), 2, 2);
    const Frame whole = SmartWhole(host());
    host().SetWorldMargin(5, 24);
    const PF_LRect parts[] = {{30, 20, 60, 44}, {0, 0, 16, 12}, {40, 0, 64, 48}, {10, 10, 11, 40}};
    for (const PF_LRect& r : parts) {
        SCOPED_TRACE("part " + RectName(r));
        hostsim::PreRender pre = host().SmartPreRender(0, {.rect = r});
        ExpectSucceeded(pre.result);
        ASSERT_EQ(RectName(pre.output.result_rect), RectName(r));
        Frame out = StaleOutput(r.right - r.left, r.bottom - r.top, Depth::k16);
        ExpectSucceeded(host().SmartRender(pre, out));
        for (A_long y = r.top; y < r.bottom; ++y)
            for (A_long x = r.left; x < r.right; ++x)
                ASSERT_EQ(out.Get(x - r.left, y - r.top), whole.Get(x, y)) << x << ", " << y;
    }
}

// An earlier effect on the layer grew its buffer by 6 pixels on every side.
// The legacy render gets the grown buffer with the layer at (6, 6) and every
// point shifted by as much; the smart render keeps layer coordinates and its
// input reaches beyond the layer. Either way the regions land where they do
// without that effect, and its border survives.
TEST_F(FramesTest, AnEarlierEffectThatGrewTheBufferMovesNothing) {
    constexpr A_long kG = 6;
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        host_ = MakeHost();
        host().SetLayer(OpaqueLayer(32, 24, Depth::k8));
        SetRegion(host(), {.region = 1,
                           .mask = host().AddMask("box", Rect(4, 4, 12, 12)),
                           .positionX = 6,
                           .positionY = 3,
                           .anchorX = 8,
                           .anchorY = 8,
                           .rotation = 30});
        SetModes(host(), mode, 2);
        const Frame plain = RenderOn(host(), Path::kLegacy, 0, StaleOutput(32, 24, Depth::k8));
        host().SetEarlierEffect(kG);
        const Frame grown =
            RenderOn(host(), Path::kLegacy, 0, StaleOutput(32 + 2 * kG, 24 + 2 * kG, Depth::k8));
        for (A_long y = 0; y < 24; ++y)
            for (A_long x = 0; x < 32; ++x)
                ASSERT_EQ(grown.Get(x + kG, y + kG), plain.Get(x, y)) << x << ", " << y;
        const Color border = mode == 3 ? Color{} : Host::EarlierEffectEdge(Depth::k8);
        EXPECT_EQ(grown.Get(1, 1), border);

        // The smart path: the layer as before, and the border when asked for.
        EXPECT_TRUE(SamePixels(SmartWhole(host()), plain));
        hostsim::PreRender pre = host().SmartPreRender(0, {.rect = PF_LRect{-kG, -kG, 4, 4}});
        ExpectSucceeded(pre.result);
        ASSERT_EQ(RectName(pre.output.result_rect), RectName(PF_LRect{-kG, -kG, 4, 4}));
        Frame corner = StaleOutput(4 + kG, 4 + kG, Depth::k8);
        ExpectSucceeded(host().SmartRender(pre, corner));
        EXPECT_EQ(corner.Get(1, 1), border);
        EXPECT_EQ(corner.Get(kG + 1, kG + 1), plain.Get(1, 1));
    }
}

// ---------------------------------------------------------------------------
// Field rendering

// A region moved down by one line: every output line of a field is drawn
// from the line above it, which belongs to the other field.
void SetOneLineDown(Host& host) {
    SetRegion(host, {.region = 1,
                     .mask = host.AddMask("band", Rect(0, 0, 32, 24)),
                     .positionY = 1,
                     .anchorX = 16,
                     .anchorY = 12});
    SetModes(host, 3, 1);
}

bool FieldLinesEqual(const Frame& a, const Frame& b, PF_Field field) {
    for (A_long y = field == PF_Field_UPPER ? 0 : 1; y < a.height(); y += 2)
        for (A_long x = 0; x < a.width(); ++x)
            if (a.Get(x, y) != b.Get(x, y)) return false;
    return true;
}

TEST_F(FramesTest, FieldRenderEqualsTheFullFrameInEveryLineOfTheField) {
    host().SetLayer(OpaqueLayer(32, 24, Depth::k8));
    SetOneLineDown(host());
    for (Path path : kBothPaths) {
        host().SetField(PF_Field_FRAME);
        const Frame full = RenderOn(host(), path, 0, StaleOutput(32, 24, Depth::k8));
        for (PF_Field field : {PF_Field_UPPER, PF_Field_LOWER}) {
            SCOPED_TRACE(std::string(PathName(path)) + " field " + std::to_string(field));
            host().SetField(field);
            const Frame part = RenderOn(host(), path, 0, StaleOutput(32, 24, Depth::k8));
            EXPECT_TRUE(FieldLinesEqual(part, full, field));
        }
    }
}

// The fault the flag caused: an effect that claims pixel independence is told
// the field and gets the other field's lines as garbage, which a moved
// region then draws into the lines the user sees.
TEST_F(FramesTest, ClaimingPixelIndependenceDrawsTheOtherFieldsGarbage) {
    const hostsim::EffectFn real = host().Effect();
    auto claims = std::make_unique<Host>();
    claims->Options().throwOnImbalance = false;
    claims->UseEffect([real](PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                             PF_LayerDef* output, void* extra) {
        const PF_Err err = real(cmd, in, out, params, output, extra);
        if (cmd == PF_Cmd_GLOBAL_SETUP) out->out_flags |= hostsim::values::kOutFlagPixIndependent;
        return err;
    });
    ExpectSucceeded(claims->GlobalSetup());
    ExpectSucceeded(claims->ParamsSetup());
    for (int r = 1; r <= corvane::kNumRegions; ++r)
        claims->SetValue(MapOf(r).enableParam, ParamValue::Checkbox(0));
    claims->SetLayer(OpaqueLayer(32, 24, Depth::k8));
    SetOneLineDown(*claims);
    const Frame full = RenderOn(*claims, Path::kLegacy, 0, StaleOutput(32, 24, Depth::k8));
    claims->SetField(PF_Field_UPPER);
    const Frame upper = RenderOn(*claims, Path::kLegacy, 0, StaleOutput(32, 24, Depth::k8));
    EXPECT_FALSE(FieldLinesEqual(upper, full, PF_Field_UPPER));
    // Line 2 of the upper field shows line 1, which the host filled with garbage.
    EXPECT_EQ(upper.Get(5, 2), Host::FieldGarbage(5, 1, Depth::k8));
    EXPECT_TRUE(claims->LedgerBalanced()) << claims->LedgerReport();
}

}  // namespace
}  // namespace frames
