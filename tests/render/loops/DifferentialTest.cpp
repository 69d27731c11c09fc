// The fast renderer, on every pixel loop, against the plain one on seeded
// random cases: every byte of every destination must match. A failure names
// the seed and the case, so it can be replayed with CORVANE_RENDER_SEED. A
// checksum of the plain renderer's output on a fixed set of cases pins the
// plain renderer itself, so that one change made to both cannot pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ReferenceRenderer.h"
#include "TestFrames.h"
#include "render/RegionRenderer.h"
#include "render/RegionRendererPaths.h"
#include "render/loops/PixelKernels.h"
#include "render/loops/PixelLoop.h"
#include "render/loops/PixelLoopTargets.h"

namespace corvane {
namespace {

using test::TestFrame;

std::uint64_t BaseSeed() {
    if (const char* s = std::getenv("CORVANE_RENDER_SEED")) return std::strtoull(s, nullptr, 0);
    return 0x5eed2024;
}

// Numbers straight from the engine (whose output the standard fixes), so the
// cases are the same with every standard library.
struct Rng {
    std::mt19937_64 engine;
    double Uniform(double lo, double hi) {
        return lo + (hi - lo) * double(engine() >> 11) * 0x1p-53;
    }
    int Int(int lo, int hi) { return lo + int(engine() % std::uint64_t(hi - lo + 1)); }
    bool Chance(double p) { return Uniform(0, 1) < p; }
    template <typename T, std::size_t N>
    T Pick(const T (&options)[N]) {
        return options[Int(0, int(N) - 1)];
    }
};

int FrameSize(Rng& r, int largest) {
    const int v = r.Int(1, largest);
    return r.Chance(0.6) ? (v | 1) : v;  // mostly odd
}

int VertexCount(Rng& r) {
    const double p = r.Uniform(0, 1);
    if (p < 0.55) return r.Int(3, 12);
    if (p < 0.85) return r.Int(13, 200);
    return r.Chance(0.5) ? 1024 : r.Int(201, 1024);
}

// Outlines: random (mostly self-intersecting) point clouds, stars, and
// rectangles; some vertices snapped onto pixel centres or pixel edges.
// Without stars (`portable`), no vertex comes from the C library's sine.
Polygon RandomOutline(Rng& r, int w, int h, bool portable) {
    const int n = VertexCount(r);
    Polygon p;
    p.reserve(n + 2);
    int kind = r.Int(0, 2);
    if (portable && kind == 1) kind = 0;
    if (kind == 0) {
        for (int i = 0; i < n; ++i) p.push_back({r.Uniform(-4, w + 4), r.Uniform(-4, h + 4)});
    } else if (kind == 1) {
        const double cx = r.Uniform(0, w), cy = r.Uniform(0, h);
        const double outer = r.Uniform(1, 0.8 * (w + h)), inner = outer * r.Uniform(0.1, 1.0);
        const double phase = r.Uniform(0, 2 * std::numbers::pi);
        p = test::Star(n, cx, cy, outer, inner, phase);
    } else {
        const double x0 = r.Int(-3, w), y0 = r.Int(-3, h);
        const double x1 = x0 + r.Int(1, w + 3), y1 = y0 + r.Int(1, h + 3);
        p = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    }
    const double snap = r.Pick({0.0, 0.3, 1.0});
    const double offset = r.Pick({0.0, 0.5});
    for (PointD& v : p) {
        if (r.Chance(snap)) {
            v.x = std::floor(v.x) + offset;
            v.y = std::floor(v.y) + (r.Chance(0.5) ? offset : 0.5 - offset);
        }
    }
    // A coordinate this small leaves the range in which the row scan's rounding
    // bounds hold: the renderer falls back to the plain test of every pixel.
    if (r.Chance(0.05)) p[r.Int(0, int(p.size()) - 1)].x = r.Chance(0.5) ? 1e-130 : -3e-200;
    if (r.Chance(0.1)) p.push_back(p.front());  // closing vertex repeated
    if (r.Chance(0.1)) p.insert(p.begin() + 1, p[1]);
    return p;
}

double RandomScale(Rng& r) {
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
    o.precision(17);
    o << "seed " << seed << " case " << index << ": quality " << quality << ", dst " << w << "x"
      << h << ", position (" << s.positionX << ", " << s.positionY << "), anchor (" << s.anchorX
      << ", " << s.anchorY << "), scale (" << s.scaleX << ", " << s.scaleY << "), rotation "
      << s.rotation << ", opacity " << s.opacity << ", " << p.size() << " vertices";
    return o.str();
}

template <typename Pixel>
TestFrame<Pixel> RandomFrame(Rng& r, int w, int h) {
    const int pad = r.Chance(0.5) ? 0 : r.Int(1, 5) * int(sizeof(Pixel{}.alpha));
    TestFrame<Pixel> f(w, h, pad, r.Chance(0.4));
    f.Randomise(r.engine);
    return f;
}

template <typename Pixel>
struct Case {
    TestFrame<Pixel> src;
    TestFrame<Pixel> dst;
    Polygon outline;
    RegionSettings settings;
    int quality;
    int mode;
};

// Frames up to `largest` pixels a side, any outline and transform.
template <typename Pixel>
Case<Pixel> SmallCase(Rng& r, int largest, bool portable = false) {
    const int sw = FrameSize(r, largest), sh = FrameSize(r, largest);
    const bool sameSize = r.Chance(0.7);
    const int dw = sameSize ? sw : FrameSize(r, largest);
    const int dh = sameSize ? sh : FrameSize(r, largest);
    TestFrame<Pixel> src = RandomFrame<Pixel>(r, sw, sh);
    TestFrame<Pixel> dst = RandomFrame<Pixel>(r, dw, dh);
    Polygon poly = RandomOutline(r, dw, dh, portable);
    const RegionSettings s = RandomSettings(r, poly, dw, dh);
    const int quality = r.Int(1, 3);
    const int mode = r.Int(1, 3);
    return {std::move(src), std::move(dst), std::move(poly), s, quality, mode};
}

// Rows of an UHD frame (x up to about 4200) with the outlines and transforms
// where rounding is tightest: vertices and anchors on pixel centres and
// half-pixels, near-horizontal edges and slivers, scales at the 1e-8 limit
// and turns of whole quarters.
template <typename Pixel>
Case<Pixel> UhdRowsCase(Rng& r) {
    const int w = r.Int(3900, 4200), h = r.Int(2, 9);
    TestFrame<Pixel> src = RandomFrame<Pixel>(r, w, h);
    TestFrame<Pixel> dst = RandomFrame<Pixel>(r, w, h);
    const auto onGrid = [&r](double v) {
        const double offsets[] = {0.0, 0.5};
        return r.Chance(0.6) ? std::floor(v) + r.Pick(offsets) : v;
    };
    const double x0 = onGrid(r.Uniform(-10, 200)), x1 = onGrid(r.Uniform(w - 200, w + 10));
    const double y0 = onGrid(r.Uniform(-1, h / 2.0)), y1 = onGrid(r.Uniform(h / 2.0, h + 1));
    const double tilt = r.Pick({0.0, 1e-3, -0.25, 1e-9});
    Polygon poly;
    switch (r.Int(0, 2)) {
        case 0:  // a band whose long edges are nearly horizontal
            poly = {{x0, y0}, {x1, y0 + tilt}, {x1, y1 + tilt}, {x0, y1}};
            break;
        case 1:  // a sliver less than a pixel high
            poly = {{x0, y0}, {x1, y0 + tilt}, {x1, y0 + r.Pick({0.3, 0.5, 1e-6})}};
            break;
        default:  // a zigzag along the row
            for (double x = x0; x < x1; x += r.Uniform(20, 400)) poly.push_back({x, y0});
            poly.push_back({x1, y0});
            poly.push_back({x1, y1});
            poly.push_back({(x0 + x1) / 2, y0 + r.Uniform(0, y1 - y0)});
            poly.push_back({x0, y1});
            break;
    }
    RegionSettings s = NeutralRegionSettings();
    s.enabled = true;
    s.anchorX = onGrid(r.Uniform(0, w));
    s.anchorY = onGrid(r.Uniform(0, h));
    s.positionX = r.Chance(0.5) ? double(r.Int(-40, 40)) : onGrid(r.Uniform(-40, 40));
    s.positionY = r.Chance(0.5) ? double(r.Int(-2, 2)) : r.Uniform(-2, 2);
    const double scales[] = {
        1, 1, -1, 1e-8, -1e-8, 0x1.5798ee2308c39p-27, 0x1.5798ee2308c3bp-27, 1.1, 0.5, 2};
    s.scaleX = r.Pick(scales);
    s.scaleY = r.Chance(0.7) ? s.scaleX : r.Pick(scales);
    const double quarters[] = {0, 90, 180, 270, -90, 360, 5, -0.01};
    s.rotation = r.Pick(quarters) * std::numbers::pi / 180;
    s.opacity = r.Chance(0.5) ? 1.0 : r.Uniform(0, 1);
    return {std::move(src), std::move(dst), std::move(poly), s, r.Int(1, 2), r.Int(1, 3)};
}

// Moves by whole pixels at scale 1 without a turn, which the vector loops draw
// by reading the source rows directly: whole positions, anchors on whole and
// half pixels, mostly full opacity over mostly opaque sources, and near
// misses (a quarter-pixel anchor, a scale or turn just off) that must not
// take that way.
template <typename Pixel>
Case<Pixel> WholePixelCase(Rng& r, int largest) {
    const int w = FrameSize(r, largest), h = FrameSize(r, largest);
    TestFrame<Pixel> src = RandomFrame<Pixel>(r, r.Chance(0.8) ? w : FrameSize(r, largest), h);
    TestFrame<Pixel> dst = RandomFrame<Pixel>(r, w, h);
    if (r.Chance(0.6)) {
        const double full = reference::kFullScale<Pixel>;
        for (int y = 0; y < src.height(); ++y) {
            for (int x = 0; x < src.width(); ++x) {
                if (!r.Chance(0.02)) src.at(x, y).alpha = decltype(Pixel{}.alpha)(full);
            }
        }
    }
    const double x0 = r.Int(-3, w / 2), y0 = r.Int(-3, h / 2);
    Polygon poly = r.Chance(0.7) ? Polygon{{x0, y0},
                                           {x0 + r.Int(1, w + 3), y0},
                                           {x0 + r.Int(1, w + 3), y0 + r.Int(1, h + 3)},
                                           {x0, y0 + r.Int(1, h + 3)}}
                                 : RandomOutline(r, w, h, true);
    RegionSettings s = NeutralRegionSettings();
    s.enabled = true;
    s.positionX = r.Int(-w, w);
    s.positionY = r.Int(-h, h);
    const double grid[] = {0.0, 0.5, 0.0, 0.25};
    s.anchorX = r.Int(-5, w + 5) + r.Pick(grid);
    s.anchorY = r.Int(-5, h + 5) + r.Pick(grid);
    s.scaleX = s.scaleY = 1;
    if (r.Chance(0.1)) s.scaleY = r.Pick({-1.0, 1.0 + 0x1p-52, 1e-9});
    if (r.Chance(0.1)) s.rotation = r.Pick({2 * std::numbers::pi, 1e-300, -0.0});
    if (r.Chance(0.1)) s.positionX += r.Pick({0.5, 1e-9, 0x1p31});
    const double opacities[] = {1.0, 1.0, 0.8, 0.0};
    s.opacity = r.Chance(0.2) ? r.Uniform(0, 1) : r.Pick(opacities);
    return {std::move(src), std::move(dst), std::move(poly), s, r.Int(1, 2), r.Int(1, 3)};
}

template <typename Pixel>
using CaseMaker = Case<Pixel> (*)(Rng&, int);

template <typename Pixel>
Case<Pixel> Small(Rng& r, int largest) {
    return SmallCase<Pixel>(r, largest);
}

template <typename Pixel>
Case<Pixel> UhdRows(Rng& r, int) {
    return UhdRowsCase<Pixel>(r);
}

template <typename Pixel>
Case<Pixel> WholePixel(Rng& r, int largest) {
    return WholePixelCase<Pixel>(r, largest);
}

template <typename Pixel>
void RunCases(PixelPath path, std::uint64_t seed, int count, int largest, CaseMaker<Pixel> make) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    for (int index = 0; index < count; ++index) {
        Rng r{std::mt19937_64(seed * 1000003 + index)};
        Case<Pixel> c = make(r, largest);
        const RegionSettings& s = c.settings;
        const Polygon& poly = c.outline;
        TestFrame<Pixel>& got = c.dst;
        TestFrame<Pixel> want = got.Clone();

        const std::string what =
            Describe(seed, index, c.quality, s, poly, got.width(), got.height());
        if (c.mode == 2) {
            const bool a = ClearRegionSourceArea<Pixel>(s, poly, got.def());
            const bool b = reference::Cut<Pixel>(s, poly.data(), poly.size(), want.def());
            ASSERT_EQ(a, b) << what;
            ASSERT_TRUE(got.SameBytes(want)) << "cut, " << what << "\n"
                                             << got.FirstDifference(want);
        }
        const bool a = RenderRegionWithPolygonOn<Pixel, Channel>(path, c.src.def(), c.mode,
                                                                 c.quality, s, poly, got.def());
        const bool b = reference::Render<Pixel>(c.src.def(), c.quality, s, poly.data(), poly.size(),
                                                want.def());
        ASSERT_EQ(a, b) << what;
        ASSERT_TRUE(got.SameBytes(want)) << what << "\n" << got.FirstDifference(want);
    }
}

// Every pixel loop, named; a build and processor run some of them.
constexpr std::pair<PixelPath, const char*> kLoops[] = {
    {PixelPath::Portable, "portable pixel loop"},
    {PixelPath::Avx2, "AVX2 pixel loop"},
    {PixelPath::Avx512, "AVX-512 pixel loop"},
    {PixelPath::Neon, "NEON pixel loop"}};

// The vector loops' table of a loop this build has.
const VectorLoopTable* TableOf(PixelPath path) {
#if defined(CORVANE_X86_VECTOR_LOOPS)
    if (path == PixelPath::Avx2) return Avx2Loops();
    if (path == PixelPath::Avx512) return Avx512Loops();
#elif defined(CORVANE_NEON_LOOP)
    if (path == PixelPath::Neon) return NeonLoops();
#endif
    (void)path;
    return nullptr;
}

template <typename T>
class Differential : public ::testing::Test {};
using PixelTypes = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
TYPED_TEST_SUITE(Differential, PixelTypes);

// Every pixel loop this processor runs, each against the plain renderer.
template <typename Pixel>
void RunEveryPath(std::uint64_t seed, int count, int largest,
                  CaseMaker<Pixel> make = Small<Pixel>) {
    for (const auto& [path, name] : kLoops) {
        if (!PixelPathAvailable(path)) {
            std::printf("%s not available here: not compared\n", name);
            continue;
        }
        SCOPED_TRACE(name);
        RunCases<Pixel>(path, seed, count, largest, make);
    }
}

TYPED_TEST(Differential, SmallFramesMatchThePlainRenderer) {
    RunEveryPath<TypeParam>(BaseSeed(), 600, 41);
}

// Fewer cases, but rows long enough for wide spans between crossings.
TYPED_TEST(Differential, LargerFramesMatchThePlainRenderer) {
    RunEveryPath<TypeParam>(BaseSeed() + 1, 40, 160);
}

TYPED_TEST(Differential, UhdRowsMatchThePlainRenderer) {
    RunEveryPath<TypeParam>(BaseSeed() + 2, 30, 0, UhdRows<TypeParam>);
}

TYPED_TEST(Differential, WholePixelMovesMatchThePlainRenderer) {
    RunEveryPath<TypeParam>(BaseSeed() + 3, 300, 70, WholePixel<TypeParam>);
}

// Every channel the same bits, except that any NaN equals any NaN: which
// operand's NaN an addition passes on is the compiler's choice (it may swap
// the operands), so NaN payloads and signs are not part of the output.
bool SameFloatsNaNsAlike(const TestFrame<PF_PixelFloat>& a, const TestFrame<PF_PixelFloat>& b) {
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const float* p = &a.at(x, y).alpha;
            const float* q = &b.at(x, y).alpha;
            for (int k = 0; k < 4; ++k) {
                const bool same = std::isnan(p[k]) ? std::isnan(q[k])
                                                   : std::memcmp(&p[k], &q[k], sizeof(float)) == 0;
                if (!same) return false;
            }
        }
    }
    return true;
}

// Float frames holding NaN, infinities, negative zero and the largest floats,
// which no plain formula was written for: every vector loop must still give
// the portable loop's bytes, whole-pixel moves included.
TEST(Differential, VectorLoopsKeepThePortableLoopsBytesOnSpecialFloats) {
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              -0.0f,
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min()};
    const std::uint64_t seed = BaseSeed() + 4;
    for (int index = 0; index < 200; ++index) {
        Rng r{std::mt19937_64(seed * 1000003 + index)};
        Case<PF_PixelFloat> c = r.Chance(0.6) ? WholePixelCase<PF_PixelFloat>(r, 50)
                                              : SmallCase<PF_PixelFloat>(r, 41, true);
        for (TestFrame<PF_PixelFloat>* f : {&c.src, &c.dst}) {
            for (int y = 0; y < f->height(); ++y) {
                for (int x = 0; x < f->width(); ++x) {
                    float* ch = &f->at(x, y).alpha;
                    for (int k = 0; k < 4; ++k) {
                        if (r.Chance(0.05)) ch[k] = r.Pick(specials);
                    }
                }
            }
        }
        TestFrame<PF_PixelFloat> want = c.dst.Clone();
        RenderRegionWithPolygonOn<PF_PixelFloat, float>(
            PixelPath::Portable, c.src.def(), c.mode, c.quality, c.settings, c.outline, want.def());
        for (const auto& [path, name] : kLoops) {
            if (path == PixelPath::Portable || !PixelPathAvailable(path)) continue;
            TestFrame<PF_PixelFloat> got = c.dst.Clone();
            RenderRegionWithPolygonOn<PF_PixelFloat, float>(path, c.src.def(), c.mode, c.quality,
                                                            c.settings, c.outline, got.def());
            ASSERT_TRUE(SameFloatsNaNsAlike(got, want))
                << name << ", "
                << Describe(seed, index, c.quality, c.settings, c.outline, got.width(),
                            got.height())
                << "\n"
                << got.FirstDifference(want);
        }
    }
}

// The 8-bit groups turn channels into fractions without dividing; for every
// channel value the result must be the rounded quotient the portable loop's
// table holds. (A last-bit slip rarely reaches an output byte, so the
// differential cases alone would not show it.)
TEST(Differential, VectorLoopsDivideEveryChannelValueBy255Exactly) {
    // Every channel takes every value once.
    PF_Pixel pixels[256];
    for (int c = 0; c < 256; ++c) {
        pixels[c] =
            PF_Pixel{static_cast<A_u_char>(c), static_cast<A_u_char>(255 - c),
                     static_cast<A_u_char>((c + 85) & 255), static_cast<A_u_char>((c + 170) & 255)};
    }
    int tried = 0;
    for (const auto& [path, name] : kLoops) {
        const VectorLoopTable* table = TableOf(path);
        if (table == nullptr || !PixelPathAvailable(path)) continue;
        ++tried;
        std::vector<double> out(8 * 256, -1.0);
        table->eightBitFractions(pixels, 256, out.data());
        for (int i = 0; i < 256; ++i) {
            const A_u_char c[4] = {pixels[i].alpha, pixels[i].red, pixels[i].green, pixels[i].blue};
            for (int k = 0; k < 8; ++k) {
                ASSERT_EQ(out[8 * i + k], c[k % 4] / 255.0)
                    << name << ", channel " << k % 4 << " value " << int(c[k % 4])
                    << (k < 4 ? " from its byte" : " as a whole");
                ASSERT_EQ(out[8 * i + k], kEightBitScale.value[c[k % 4]]);
            }
        }
    }
    if (tried == 0) GTEST_SKIP() << "this build and processor have the portable loop only";
}

// CORVANE_PIXEL_LOOP's values, and the loop a render that asks for none then
// uses: the one named when the processor runs it, else the widest it runs.
TEST(PixelLoops, TheVariableForcesALoopTheProcessorRuns) {
    const std::pair<const char*, PixelPath> names[] = {
        {nullptr, PixelPath::Automatic},   {"", PixelPath::Automatic},
        {"portable", PixelPath::Portable}, {"avx2", PixelPath::Avx2},
        {"avx512", PixelPath::Avx512},     {"neon", PixelPath::Neon},
        {"AVX2", PixelPath::Automatic},    {"sse2", PixelPath::Automatic},
        {"avx512 ", PixelPath::Automatic}};
    for (const auto& [name, path] : names) {
        EXPECT_EQ(PixelPathNamed(name), path) << (name ? name : "(unset)");
    }
    PixelPath widest = PixelPath::Portable;
    for (PixelPath path : {PixelPath::Neon, PixelPath::Avx2, PixelPath::Avx512}) {
        if (PixelPathAvailable(path)) widest = path;
    }
    EXPECT_EQ(ChosenPixelPath(PixelPath::Automatic), widest);
    EXPECT_EQ(ChosenPixelPath(PixelPath::Portable), PixelPath::Portable);
    for (PixelPath path : {PixelPath::Avx2, PixelPath::Avx512, PixelPath::Neon}) {
        EXPECT_EQ(ChosenPixelPath(path), PixelPathAvailable(path) ? path : widest);
    }
}

// FNV-1a over the plain renderer's output (every pixel row, no padding) on
// fixed small cases, portable by construction: the cases come straight from
// the engine and the plain renderer uses no library mathematics.
template <typename Pixel>
std::uint64_t PlainRendersChecksum() {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    };
    for (int index = 0; index < 120; ++index) {
        Rng r{std::mt19937_64(0xc0ffee + index)};
        Case<Pixel> c = r.Chance(0.3) ? UhdRowsCase<Pixel>(r) : SmallCase<Pixel>(r, 33, true);
        const PF_LayerDef d = c.dst.def();
        if (c.mode == 2) reference::Cut<Pixel>(c.settings, c.outline.data(), c.outline.size(), d);
        reference::Render<Pixel>(c.src.def(), c.quality, c.settings, c.outline.data(),
                                 c.outline.size(), d);
        for (int y = 0; y < d.height; ++y) {
            mix(reinterpret_cast<const char*>(d.data) + std::ptrdiff_t(y) * d.rowbytes,
                std::size_t(d.width) * sizeof(Pixel));
        }
    }
    return h;
}

TEST(PlainRenderer, OutputOnFixedCasesIsPinned) {
    EXPECT_EQ(PlainRendersChecksum<PF_Pixel>(), 0xc389e29f328c9603ull);
    EXPECT_EQ(PlainRendersChecksum<PF_Pixel16>(), 0x27ac9c015627086full);
    EXPECT_EQ(PlainRendersChecksum<PF_PixelFloat>(), 0xd8eefd56549b8167ull);
}

}  // namespace
}  // namespace corvane
