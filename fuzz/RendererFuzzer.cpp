// The region renderer alone, on every pixel loop this processor runs, against
// the plain reference renderer of the tests: any settings, any outline, all
// three formats, frames of any size and row layout. Every byte of the
// destination, padding included, must match, and so must the answers.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "FuzzSupport.h"
#include "ReferenceRenderer.h"
#include "TestFrames.h"
#include "render/RegionRenderer.h"
#include "render/RegionRendererPaths.h"
#include "render/loops/PixelKernels.h"

namespace {

using corvane::Polygon;
using corvane::RegionSettings;
using corvane::fuzz::Check;
using corvane::fuzz::Fail;
using corvane::fuzz::Number;
using corvane::test::TestFrame;

// Automatic is listed beside the named loops so that the choice the renderer makes for itself is
// compared as well. RunCase skips the entries this processor cannot run.
constexpr corvane::PixelPath kPaths[] = {corvane::PixelPath::Portable, corvane::PixelPath::Avx2,
                                         corvane::PixelPath::Avx512, corvane::PixelPath::Automatic};

// One draw in sixteen gives a side of 0 to 2, so empty and one-pixel frames turn up often enough.
// The other draws give 1 to largest. Callers must therefore cope with a side of 0.
int Side(FuzzedDataProvider& in, int largest) {
    return in.ConsumeIntegralInRange(0, 15) == 0 ? in.ConsumeIntegralInRange(0, 2)
                                                 : in.ConsumeIntegralInRange(1, largest);
}

template <typename Pixel>
TestFrame<Pixel> MakeFrame(FuzzedDataProvider& in, int w, int h) {
    // Padding is a whole number of channels, so a row stays aligned for its channel type but not
    // necessarily for a whole pixel: 1 to 5 bytes for 8-bit frames, 4 to 20 for float ones.
    const int pad =
        in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange(1, 5) * int(sizeof(Pixel{}.alpha));
    TestFrame<Pixel> f(w, h, pad, in.ConsumeBool());
    // Only a seed is taken from the input. Large frames need few input bytes this way, and the
    // same input gives the same frame again.
    std::mt19937_64 rng(in.ConsumeIntegral<std::uint64_t>());
    f.Randomise(rng);
    return f;
}

// Outlines: vertices from the input one by one, or a star or rectangle
// decoded from a few numbers, then some vertices snapped to pixel centres or
// edges, repeated, or replaced by extreme values.
Polygon MakeOutline(FuzzedDataProvider& in, int w, int h) {
    Polygon p;
    const double ext = std::max(w, h);
    // Values 2 to 5 all reach the default case, so four draws in six give free vertices.
    switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            // Many vertices are rare: the plain renderer tests every pixel
            // against all of them.
            const int n = in.ConsumeIntegralInRange(0, 15) == 0
                              ? in.ConsumeIntegralInRange(65, 1024)
                              : in.ConsumeIntegralInRange(3, 64);
            p = corvane::test::Star(
                n, Number(in, 0, w), Number(in, 0, h), in.ConsumeFloatingPointInRange(0.0, ext),
                in.ConsumeFloatingPointInRange(0.0, ext), in.ConsumeFloatingPointInRange(0.0, 7.0));
            break;
        }
        // Whole-number corners put the sides exactly on pixel edges, partly outside the frame. A
        // drawn width or height of 0 gives a rectangle without area.
        case 1: {
            const double x0 = in.ConsumeIntegralInRange(-3, w),
                         y0 = in.ConsumeIntegralInRange(-3, h);
            const double x1 = x0 + in.ConsumeIntegralInRange(0, w + 3);
            const double y1 = y0 + in.ConsumeIntegralInRange(0, h + 3);
            p = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            break;
        }
        default: {
            // Counts of 0, 1 and 2 are wanted: the renderers must agree on outlines that enclose
            // nothing.
            const int n = in.ConsumeIntegralInRange(0, 40);
            for (int i = 0; i < n; ++i) p.push_back({Number(in, -4, w + 4), Number(in, -4, h + 4)});
            break;
        }
    }
    // An empty outline gets no touches, because p.size() - 1 below would wrap round to a huge
    // index.
    const int touches = p.empty() ? 0 : in.ConsumeIntegralInRange(0, 4);
    for (int t = 0; t < touches; ++t) {
        corvane::PointD& v = p[in.ConsumeIntegralInRange<std::size_t>(0, p.size() - 1)];
        switch (in.ConsumeIntegralInRange(0, 3)) {
            case 0:
                v = {std::floor(v.x) + 0.5, std::floor(v.y) + 0.5};
                break;
            case 1:
                v = {std::floor(v.x), std::floor(v.y)};
                break;
            case 2:
                // The copy goes to the end, so A B C with B repeated becomes A B C B, which
                // changes the closing edge as well. Growing the vector can leave v dangling, so
                // nothing may use it after this line.
                p.push_back(v);
                break;
            default:
                v = {Number(in, -4, w + 4), Number(in, -4, h + 4)};
                break;
        }
    }
    return p;
}

// Starts from the neutral settings, so a field not drawn here keeps its neutral value. Many draws
// favour special values, such as full opacity or equal scales, which a free number would hardly
// ever hit.
RegionSettings MakeSettings(FuzzedDataProvider& in, const Polygon& p, int w, int h) {
    RegionSettings s = corvane::NeutralRegionSettings();
    s.enabled = in.ConsumeIntegralInRange(0, 15) != 0;
    s.positionX = Number(in, -w, w);
    s.positionY = Number(in, -h, h);
    if (!p.empty() && in.ConsumeBool()) {
        // Anchoring on a vertex makes that vertex the fixed point of scaling and rotation.
        const corvane::PointD v = p[in.ConsumeIntegralInRange<std::size_t>(0, p.size() - 1)];
        s.anchorX = v.x;
        s.anchorY = v.y;
    } else {
        s.anchorX = Number(in, 0, w);
        s.anchorY = Number(in, 0, h);
    }
    s.scaleX = Number(in, -3, 3);
    s.scaleY = in.ConsumeBool() ? s.scaleX : Number(in, -3, 3);
    // Half the draws are multiples of half pi, up to two full turns either way, where edges stay
    // almost parallel to the pixel rows and rounding matters most.
    s.rotation = in.ConsumeBool() ? in.ConsumeIntegralInRange(-8, 8) * 1.5707963267948966
                                  : Number(in, -7, 7);
    s.opacity = in.ConsumeBool() ? 1.0 : Number(in, 0, 1);
    return s;
}

template <typename Pixel>
void RunCase(FuzzedDataProvider& in) {
    using Channel = typename corvane::PixelTraits<Pixel>::Channel;
    const int largest = in.ConsumeIntegralInRange(0, 7) == 0 ? 300 : 40;
    const int sw = Side(in, largest), sh = Side(in, largest);
    const bool sameSize = in.ConsumeBool();
    const int dw = sameSize ? sw : Side(in, largest), dh = sameSize ? sh : Side(in, largest);
    TestFrame<Pixel> src = MakeFrame<Pixel>(in, sw, sh);
    // Kept const and cloned for the reference and for each loop, so all of them begin with the
    // same destination bytes.
    const TestFrame<Pixel> start = MakeFrame<Pixel>(in, dw, dh);
    const Polygon poly = MakeOutline(in, dw, dh);
    const RegionSettings s = MakeSettings(in, poly, dw, dh);
    const int quality = in.ConsumeIntegralInRange(1, 3);
    const int mode = in.ConsumeIntegralInRange(1, 3);

    // The reference result is made once, before the loops. In mode 2 the cut comes before the
    // drawing, as it does for each loop below; the other way round it could clear pixels just
    // drawn.
    TestFrame<Pixel> want = start.Clone();
    bool wantCut = false;
    if (mode == 2)
        wantCut = corvane::reference::Cut<Pixel>(s, poly.data(), poly.size(), want.def());
    // The reference is not told the mode, while the renderer is. Apart from the cut, the mode must
    // therefore make no difference to the bytes drawn.
    const bool wantDrawn = corvane::reference::Render<Pixel>(src.def(), quality, s, poly.data(),
                                                             poly.size(), want.def());

    for (const corvane::PixelPath path : kPaths) {
        if (!corvane::PixelPathAvailable(path)) continue;
        const std::string name = "pixel loop " + std::to_string(static_cast<int>(path)) +
                                 ", format of " + std::to_string(sizeof(Pixel)) + " bytes";
        TestFrame<Pixel> got = start.Clone();
        if (mode == 2) {
            Check(corvane::ClearRegionSourceArea<Pixel>(s, poly, got.def()) == wantCut,
                  name + ": the cut answers otherwise");
        }
        const bool drawn = corvane::RenderRegionWithPolygonOn<Pixel, Channel>(
            path, src.def(), mode, quality, s, poly, got.def());
        Check(drawn == wantDrawn, name + ": the renderer answers otherwise");
        // The text of the first difference is built only after a mismatch, which keeps matching
        // cases quick.
        if (!got.SameBytes(want)) Fail(name + ": " + got.FirstDifference(want));
    }
}

}  // namespace

// The first draw picks the pixel format. When the input runs out, FuzzedDataProvider returns the
// lowest value of a range, so even an empty input is a valid case: 8-bit frames of 0x0 pixels.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            RunCase<PF_Pixel>(in);
            break;
        case 1:
            RunCase<PF_Pixel16>(in);
            break;
        default:
            RunCase<PF_PixelFloat>(in);
            break;
    }
    return 0;
}
