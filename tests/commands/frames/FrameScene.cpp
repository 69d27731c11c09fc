/*
 * Builds the scenes that the frame tests render and checks the outcome. A test gets a host with
 * its regions switched off, gives it a layer and region controls, then renders into a copy of a
 * prefilled output frame on either path. Command failures and ledger imbalances are recorded as
 * non-fatal expectations, so a helper still returns its frame and the test runs on.
 */
#include "FrameScene.h"

#include <cmath>
#include <numbers>

namespace frames {

const char* PathName(Path path) {
    return path == Path::kLegacy ? "legacy" : "smart";
}

std::string DepthName(Depth depth) {
    switch (depth) {
        case Depth::k8:
            return "8bit";
        case Depth::k16:
            return "16bit";
        case Depth::kFloat:
            return "float";
    }
    // Reached only by a value outside the three cases above.
    return "?";
}

// Writes every control, not just those the caller named, so a second call for the same region
// resets omitted fields to the struct's defaults, including enabled = true.
void SetRegion(Host& host, const RegionControls& c) {
    const corvane::RegionParamMap& m = MapOf(c.region);
    host.SetValue(m.enableParam, ParamValue::Checkbox(c.enabled ? 1 : 0));
    host.SetValue(m.maskParam, ParamValue::Path(c.mask));
    host.SetValue(m.positionParam, ParamValue::Point(c.positionX, c.positionY));
    host.SetValue(m.anchorParam, ParamValue::Point(c.anchorX, c.anchorY));
    host.SetValue(m.linkScaleParam, ParamValue::Checkbox(c.link ? 1 : 0));
    host.SetValue(m.scaleParam, ParamValue::Float(c.scale));
    host.SetValue(m.scaleXParam, ParamValue::Float(c.scaleX));
    host.SetValue(m.scaleYParam, ParamValue::Float(c.scaleY));
    host.SetValue(m.rotationParam, ParamValue::Float(c.rotation));
    host.SetValue(m.opacityParam, ParamValue::Float(c.opacity));
}

void SetModes(Host& host, int compositeMode, int quality) {
    host.SetValue(corvane::kCompositeModeParam, ParamValue::Popup(compositeMode));
    host.SetValue(corvane::kQualityParam, ParamValue::Popup(quality));
}

void ExpectSucceeded(const hostsim::CommandResult& r) {
    EXPECT_EQ(r.err, PF_Err_NONE) << r.Message();
    EXPECT_TRUE(r.balanced) << r.ledger;
}

std::unique_ptr<Host> MakeHost(hostsim::HostOptions options) {
    // Set after the caller's options arrive, so it overrides whatever they asked for;
    // ExpectSucceeded then reports an imbalance through the ledger text.
    options.throwOnImbalance = false;
    auto host = std::make_unique<Host>(options);
    host->Load();
    ExpectSucceeded(host->GlobalSetup());
    ExpectSucceeded(host->ParamsSetup());
    EXPECT_EQ(host->NumParams(), corvane::kNumParams);
    // Regions count from 1, and this must follow ParamsSetup, which declares the parameters being
    // set.
    for (int r = 1; r <= corvane::kNumRegions; ++r) {
        host->SetValue(MapOf(r).enableParam, ParamValue::Checkbox(0));
    }
    return host;
}

std::vector<PF_PathVertex> Rect(double left, double top, double right, double bottom) {
    return hostsim::Vertices({{left, top}, {right, top}, {right, bottom}, {left, bottom}});
}

// Even vertices take r1 and odd ones r2, so an odd n puts two r1 vertices side by side where the
// outline closes. With n = 4 and phase 0 the first two are (cx + r1, cy) and (cx, cy + r2). Zero
// tangents keep the edges straight.
std::vector<PF_PathVertex> Star(int n, double cx, double cy, double r1, double r2, double phase) {
    std::vector<PF_PathVertex> v;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2.0 * std::numbers::pi * i / n;
        const double r = (i % 2) ? r2 : r1;
        v.push_back(PF_PathVertex{cx + r * std::cos(a), cy + r * std::sin(a), 0, 0, 0, 0});
    }
    return v;
}

std::vector<PF_PathVertex> Circle(int n, double cx, double cy, double r, double start) {
    return Star(n, cx, cy, r, r, start);
}

Frame OpaqueLayer(A_long width, A_long height, Depth depth) {
    Frame f(width, height, depth);
    const double fs = FullScale(depth);
    for (A_long y = 0; y < height; ++y) {
        for (A_long x = 0; x < width; ++x) {
            // Integer channel values in every format, so blends write them back exactly.
            const double r = (x * 37 + y * 11) % 251;
            const double g = (x * 5 + y * 43) % 241;
            const double b = (x * 29 + y * 3 + 17) % 239;
            // Pixel (1, 0) has r = 37, stored as 37 in 8-bit, 4736 in 16-bit and 37/256 in float,
            // which binary floating point holds exactly.
            const double unit =
                depth == Depth::kFloat ? 1.0 / 256.0 : (depth == Depth::k16 ? 128.0 : 1.0);
            f.Set(x, y, hostsim::Color{fs, r * unit, g * unit, b * unit});
        }
    }
    return f;
}

namespace {

hostsim::Color StaleColor(Depth depth) {
    const double fs = FullScale(depth);
    return hostsim::Color{fs * 0.375, fs * 0.125, fs * 0.875, fs * 0.625};
}

}  // namespace

Frame StaleOutput(A_long width, A_long height, Depth depth, A_long padBytes, bool bottomUp) {
    Frame f(width, height, depth, padBytes, bottomUp);
    f.Fill(StaleColor(depth));
    return f;
}

Frame RenderOn(Host& host, Path path, A_long time, const Frame& output) {
    // Rendering into a copy lets one prefilled frame serve several renders.
    Frame out = output;
    if (path == Path::kLegacy) {
        ExpectSucceeded(host.Render(time, out));
    } else {
        const hostsim::SmartPairResult r = host.SmartRenderPair(time, out);
        ExpectSucceeded(r.pre);
        EXPECT_TRUE(r.rendered);
        ExpectSucceeded(r.render);
    }
    // Padding bytes lie outside the pixels, so a pixel comparison would miss a write there.
    EXPECT_TRUE(out.PaddingIntact());
    return out;
}

::testing::AssertionResult SamePixels(const Frame& actual, const Frame& expected) {
    if (actual.SamePixels(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.FirstDifference(expected);
}

}  // namespace frames
