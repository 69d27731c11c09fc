// The fast renderer against the plain one on seeded random cases: every byte
// of every destination must match. A failure names the seed and the case, so
// it can be replayed with CORVANE_RENDER_SEED.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>

#include "ReferenceRenderer.h"
#include "TestFrames.h"
#include "render/PixelKernels.h"
#include "render/RegionRenderer.h"
#include "render/RegionRendererPaths.h"

namespace corvane {
namespace {

using test::TestFrame;

// Base 0 accepts decimal or 0x-prefixed values; text that is not a number gives seed 0.
std::uint64_t BaseSeed() {
    if (const char* s = std::getenv("CORVANE_RENDER_SEED")) return std::strtoull(s, nullptr, 0);
    return 0x5eed2024;
}

// The engine's output is fixed by the standard, but that of the distributions is not, so a seed
// replays the same cases just with the same standard library.
struct Rng {
    std::mt19937_64 engine;
    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(engine);
    }
    // Both ends are included, which is why Pick stops at N - 1.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
    bool Chance(double p) { return Uniform(0, 1) < p; }
    template <typename T, std::size_t N>
    T Pick(const T (&options)[N]) {
        return options[Int(0, int(N) - 1)];
    }
};

int FrameSize(Rng& r, int largest) {
    const int v = r.Int(1, largest);
    // Setting the lowest bit turns 40 into 41 and leaves 41 alone. An even largest can be passed
    // by one: 160 becomes 161.
    return r.Chance(0.6) ? (v | 1) : v;  // mostly odd
}

// About 55% small outlines, 30% up to 200 vertices, and 15% large ones, half of which have exactly
// 1024.
int VertexCount(Rng& r) {
    const double p = r.Uniform(0, 1);
    if (p < 0.55) return r.Int(3, 12);
    if (p < 0.85) return r.Int(13, 200);
    return r.Chance(0.5) ? 1024 : r.Int(201, 1024);
}

// Outlines: random (mostly self-intersecting) point clouds, stars, and
// rectangles; some vertices snapped onto pixel centres or pixel edges.
Polygon RandomOutline(Rng& r, int w, int h) {
    const int n = VertexCount(r);
    Polygon p;
    p.reserve(n + 2);
    const int kind = r.Int(0, 2);
    if (kind == 0) {
        // Points may lie up to 4 pixels outside the frame. Braces evaluate from left to right, so
        // x is drawn before y and the case can be replayed.
        for (int i = 0; i < n; ++i) p.push_back({r.Uniform(-4, w + 4), r.Uniform(-4, h + 4)});
    } else if (kind == 1) {
        const double cx = r.Uniform(0, w), cy = r.Uniform(0, h);
        const double outer = r.Uniform(1, 0.8 * (w + h)), inner = outer * r.Uniform(0.1, 1.0);
        const double phase = r.Uniform(0, 2 * std::numbers::pi);
        p = test::Star(n, cx, cy, outer, inner, phase);
    } else {
        // The corner may lie outside the frame, but width and height are at least 1, so the
        // rectangle has an area. The vertex count drawn above is not used here.
        const double x0 = r.Int(-3, w), y0 = r.Int(-3, h);
        const double x1 = x0 + r.Int(1, w + 3), y1 = y0 + r.Int(1, h + 3);
        p = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    }
    // The share of vertices to snap: none, about a third, or the whole outline.
    const double snap = r.Pick({0.0, 0.3, 1.0});
    const double offset = r.Pick({0.0, 0.5});
    for (PointD& v : p) {
        if (r.Chance(snap)) {
            v.x = std::floor(v.x) + offset;
            // x uses the same offset for the whole outline while y takes either 0 or 0.5 per
            // vertex, so a y of 7.3 becomes 7.0 or 7.5.
            v.y = std::floor(v.y) + (r.Chance(0.5) ? offset : 0.5 - offset);
        }
    }
    if (r.Chance(0.1)) p.push_back(p.front());  // closing vertex repeated
    // Repeats the second vertex in place, which gives an edge of zero length.
    if (r.Chance(0.1)) p.insert(p.begin() + 1, p[1]);
    return p;
}

double RandomScale(Rng& r) {
    // Includes mirroring, exact zero and values close to zero of both signs, where a transform
    // collapses or nearly collapses the outline.
    const double options[] = {1, -1, 0, 1e-9, -3e-9, 1e-7, 0.5, 2, -1.5, 3.7, 1.1};
    return r.Chance(0.3) ? r.Uniform(-3, 3) : r.Pick(options);
}

RegionSettings RandomSettings(Rng& r, const Polygon& p, int w, int h) {
    RegionSettings s = NeutralRegionSettings();
    s.enabled = true;
    const double positions[] = {0.0, 0.5, -1.0, 3.0};
    s.positionX = r.Chance(0.5) ? r.Uniform(-w / 2.0, w / 2.0) : r.Pick(positions);
    s.positionY = r.Chance(0.5) ? r.Uniform(-h / 2.0, h / 2.0) : r.Pick(positions);
    if (r.Chance(0.3)) {
        s.anchorX = r.Uniform(0, w);
        s.anchorY = r.Uniform(0, h);
    } else if (r.Chance(0.5)) {
        s.anchorX = r.Int(0, w);
        s.anchorY = r.Int(0, h);
    } else {
        // Puts the anchor exactly on a vertex. The outline has at least three points here, so the
        // index range is not empty.
        const PointD v = p[r.Int(0, int(p.size()) - 1)];
        s.anchorX = v.x;
        s.anchorY = v.y;
    }
    s.scaleX = RandomScale(r);
    s.scaleY = r.Chance(0.4) ? s.scaleX : RandomScale(r);
    const double turns[] = {0, 90, -90, 180, 360, -360, 45, 5};
    const double degrees = r.Chance(0.5) ? r.Pick(turns) : r.Uniform(-360, 360);
    s.rotation = degrees * std::numbers::pi / 180;
    const double opacities[] = {1.0, 0.8, 0.3, 0.0};
    s.opacity = r.Chance(0.3) ? r.Uniform(0, 1) : r.Pick(opacities);
    return s;
}

std::string Describe(std::uint64_t seed, int index, int quality, const RegionSettings& s,
                     const Polygon& p, int w, int h) {
    std::ostringstream o;
    // 17 significant digits are enough to restore a double exactly, so a failing case can be
    // rebuilt from its message.
    o.precision(17);
    o << "seed " << seed << " case " << index << ": quality " << quality << ", dst " << w << "x"
      << h << ", position (" << s.positionX << ", " << s.positionY << "), anchor (" << s.anchorX
      << ", " << s.anchorY << "), scale (" << s.scaleX << ", " << s.scaleY << "), rotation "
      << s.rotation << ", opacity " << s.opacity << ", " << p.size() << " vertices";
    return o.str();
}

template <typename Pixel>
TestFrame<Pixel> RandomFrame(Rng& r, int w, int h) {
    // Row padding is a whole number of channels, 1 to 5, so rows stay aligned to the channel type:
    // for 16-bit pixels it is 2 to 10 bytes.
    const int pad = r.Chance(0.5) ? 0 : r.Int(1, 5) * int(sizeof(Pixel{}.alpha));
    TestFrame<Pixel> f(w, h, pad, r.Chance(0.4));
    f.Randomise(r.engine);
    return f;
}

template <typename Pixel>
void RunCases(PixelPath path, std::uint64_t seed, int count, int largest) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    for (int index = 0; index < count; ++index) {
        // Every case has its own engine, seeded from the seed and its index, so its content does
        // not depend on how many numbers earlier cases drew. The product wraps modulo 2^64, which
        // is harmless for a seed.
        Rng r{std::mt19937_64(seed * 1000003 + index)};
        const int sw = FrameSize(r, largest), sh = FrameSize(r, largest);
        const bool sameSize = r.Chance(0.7);
        const int dw = sameSize ? sw : FrameSize(r, largest);
        const int dh = sameSize ? sh : FrameSize(r, largest);
        const TestFrame<Pixel> src = RandomFrame<Pixel>(r, sw, sh);
        TestFrame<Pixel> got = RandomFrame<Pixel>(r, dw, dh);
        const Polygon poly = RandomOutline(r, dw, dh);
        const RegionSettings s = RandomSettings(r, poly, dw, dh);
        const int quality = r.Int(1, 3);
        const int mode = r.Int(1, 3);
        // Cloned after the random fill, so both renderers start from the same background. Bytes
        // that neither should touch, such as padding, must then still match at the end.
        TestFrame<Pixel> want = got.Clone();

        const std::string what = Describe(seed, index, quality, s, poly, dw, dh);
        if (mode == 2) {
            // Both destinations are cut first and then drawn on, so the render below works on the
            // cut result. Comparing here already separates a cut error from a render error.
            const bool a = ClearRegionSourceArea<Pixel>(s, poly, got.def());
            const bool b = reference::Cut<Pixel>(s, poly.data(), poly.size(), want.def());
            ASSERT_EQ(a, b) << what;
            ASSERT_TRUE(got.SameBytes(want)) << "cut, " << what << "\n"
                                             << got.FirstDifference(want);
        }
        // The plain renderer takes no mode, so the fast one must give the same pixels whichever of
        // the three modes it is passed.
        const bool a = RenderRegionWithPolygonOn<Pixel, Channel>(path, src.def(), mode, quality, s,
                                                                 poly, got.def());
        const bool b =
            reference::Render<Pixel>(src.def(), quality, s, poly.data(), poly.size(), want.def());
        // A failed ASSERT leaves RunCases at the first mismatch; RunEveryPath still goes on to the
        // next pixel loop.
        ASSERT_EQ(a, b) << what;
        ASSERT_TRUE(got.SameBytes(want)) << what << "\n" << got.FirstDifference(want);
    }
}

template <typename T>
class Differential : public ::testing::Test {};
using PixelTypes = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
TYPED_TEST_SUITE(Differential, PixelTypes);

// Every pixel loop this processor runs, each against the plain renderer.
template <typename Pixel>
void RunEveryPath(std::uint64_t seed, int count, int largest) {
    const std::pair<PixelPath, const char*> paths[] = {{PixelPath::Portable, "portable pixel loop"},
                                                       {PixelPath::Avx2, "AVX2 pixel loop"},
                                                       {PixelPath::Avx512, "AVX-512 pixel loop"}};
    for (const auto& [path, name] : paths) {
        // A loop this processor cannot run is reported and skipped, not failed, so a passing run
        // may have compared fewer than three loops.
        if (!PixelPathAvailable(path)) {
            std::printf("%s not available here: not compared\n", name);
            continue;
        }
        SCOPED_TRACE(name);
        RunCases<Pixel>(path, seed, count, largest);
    }
}

TYPED_TEST(Differential, SmallFramesMatchThePlainRenderer) {
    RunEveryPath<TypeParam>(BaseSeed(), 600, 41);
}

// Fewer cases, but rows long enough for wide spans between crossings.
TYPED_TEST(Differential, LargerFramesMatchThePlainRenderer) {
    // The seed is shifted by one to get other cases than the small frames. Failure messages show
    // the shifted seed, so to replay one from this test, set the variable to one less than the
    // printed number.
    RunEveryPath<TypeParam>(BaseSeed() + 1, 40, 160);
}

}  // namespace
}  // namespace corvane
