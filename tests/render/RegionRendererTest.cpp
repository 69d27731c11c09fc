/*
 * Checks region drawing and source-area clearing on small frames, along with the bounds and inside
 * helpers for outlines. Where the result can be worked out by hand, as for whole-pixel moves, a
 * quarter turn or a collapsed scale, each expected pixel is taken straight from the source frame.
 * For huge or non-finite values the plain renderer in corvane::reference draws into a second
 * frame, and the two are compared byte for byte. Random content comes from fixed seeds, so
 * failures repeat. Drawing changes its destination, so a frame reused between cases is first
 * restored from a saved copy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <type_traits>

#include "ReferenceRenderer.h"
#include "TestFrames.h"
#include "render/RegionRenderer.h"
#include "render/loops/PixelKernels.h"

namespace corvane {
namespace {

using test::TestFrame;

// The list is not closed by repeating the first corner. With whole-number corners no pixel centre
// lies on an edge, so Square(1, 1, 9, 9) covers pixels 1 to 8 in both directions.
Polygon Square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

RegionSettings Enabled() {
    RegionSettings s = NeutralRegionSettings();
    s.enabled = true;
    return s;
}

template <typename Pixel>
bool Draw(const TestFrame<Pixel>& src, int quality, const RegionSettings& s, const Polygon& poly,
          TestFrame<Pixel>& dst, int mode = 1) {
    return RenderRegionWithPolygon<Pixel, typename PixelTraits<Pixel>::Channel>(
        src.def(), mode, quality, s, poly, dst.def());
}

// Comparing bytes is stricter than comparing values for float pixels: 0.0 and -0.0 count as
// different, while NaNs with the same bits count as equal.
template <typename Pixel>
bool SamePixel(const Pixel& a, const Pixel& b) {
    return std::memcmp(&a, &b, sizeof(Pixel)) == 0;
}

// Random content that survives a move unchanged: alpha above zero, integer
// channels within full scale; float colours over range on purpose.
template <typename Pixel>
void FillMovable(TestFrame<Pixel>& f, std::mt19937_64& rng) {
    f.Randomise(rng);
    for (int y = 0; y < f.height(); ++y) {
        for (int x = 0; x < f.width(); ++x) {
            Pixel& p = f.at(x, y);
            if constexpr (std::is_same_v<Pixel, PF_PixelFloat>) {
                // Alpha stays at 0.05 or more because blending a fully transparent pixel leaves
                // its colours at 0, as in reference::Blend, and the source colours could then not
                // be recovered.
                p.alpha = 0.05f + 0.95f * float(rng() % 1000) / 999.0f;
            } else if constexpr (std::is_same_v<Pixel, PF_Pixel16>) {
                p = {A_u_short(1 + rng() % 32768), A_u_short(rng() % 32769),
                     A_u_short(rng() % 32769), A_u_short(rng() % 32769)};
            } else {
                p.alpha = A_u_char(1 + rng() % 255);
            }
        }
    }
}

template <typename T>
class RegionRendererTest : public ::testing::Test {};
using PixelTypes = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
TYPED_TEST_SUITE(RegionRendererTest, PixelTypes);

TYPED_TEST(RegionRendererTest, ResultAndUntouchedDestination) {
    using Pixel = TypeParam;
    std::mt19937_64 rng(1);
    TestFrame<Pixel> src(12, 12), dst(12, 12), before(12, 12);
    src.Randomise(rng);
    dst.Randomise(rng);
    before.CopyBytesFrom(dst);
    const Polygon square = Square(1, 1, 9, 9);
    struct Case {
        bool enabled;
        Polygon polygon;
        bool result;
    };
    const Case cases[] = {
        {false, square, false},
        {true, {}, false},
        {true, {{1, 1}, {9, 9}}, false},
        {true, {{1, 1}, {9, 1}, {5, 9}}, true},
    };
    for (const Case& c : cases) {
        RegionSettings s = Enabled();
        s.enabled = c.enabled;
        s.positionX = 1;
        for (int mode : {1, 2, 3}) {
            for (int quality : {1, 2}) {
                dst.CopyBytesFrom(before);
                EXPECT_EQ(Draw(src, quality, s, c.polygon, dst, mode), c.result);
                // The destination must change exactly when the call reports true, so this catches
                // both a refused region that still draws and an accepted one that does nothing.
                EXPECT_EQ(dst.SameBytes(before), !c.result) << c.polygon.size() << " vertices";
            }
        }
        dst.CopyBytesFrom(before);
        EXPECT_EQ(ClearRegionSourceArea<Pixel>(s, c.polygon, dst.def()), c.result);
        EXPECT_EQ(dst.SameBytes(before), !c.result);
    }
}

// An untransformed or whole-pixel-moved region shows its source pixels
// exactly, at every quality; the parts moved off the frame are clipped.
TYPED_TEST(RegionRendererTest, WholePixelMovesReproduceTheSource) {
    using Pixel = TypeParam;
    std::mt19937_64 rng(2);
    // The source has 8 spare bytes per row and runs bottom-up while the destinations are packed
    // and top-down, so mixing up the two strides would show.
    TestFrame<Pixel> src(17, 13, 8, true);
    FillMovable(src, rng);
    struct Move {
        int dx, dy;
    };
    // The later moves push part of the square off the frame. Move {12, -5} sends columns 0 to 9 to
    // 12 to 21 and rows 0 to 9 to -5 to 4, which leaves columns 12 to 16 and rows 0 to 4 visible.
    for (Move m : {Move{0, 0}, Move{3, 2}, Move{-4, 1}, Move{12, -5}, Move{2, 9}}) {
        for (int quality : {1, 2, 3}) {
            TestFrame<Pixel> dst(17, 13);
            RegionSettings s = Enabled();
            s.positionX = m.dx;
            s.positionY = m.dy;
            s.anchorX = 3.25;  // the anchor does not matter without scale or rotation
            ASSERT_TRUE(Draw(src, quality, s, Square(0, 0, 10, 10), dst));
            for (int y = 0; y < 13; ++y) {
                for (int x = 0; x < 17; ++x) {
                    const int sx = x - m.dx, sy = y - m.dy;
                    const bool moved = sx >= 0 && sx < 10 && sy >= 0 && sy < 10;
                    // Equality is exact because samples fall on pixel centres, so bilinear weights
                    // are 0, and the destination starts empty. Blending then multiplies a colour
                    // by the source alpha and divides by the same alpha, and storing it rounds
                    // back to the original value.
                    const Pixel want = moved ? src.at(sx, sy) : Pixel{};
                    ASSERT_TRUE(SamePixel(dst.at(x, y), want))
                        << "move " << m.dx << "," << m.dy << " quality " << quality << " pixel "
                        << x << "," << y;
                }
            }
        }
    }
}

TEST(RegionRenderer, QuarterTurnIsClockwiseAboutTheAnchor) {
    std::mt19937_64 rng(3);
    TestFrame<PF_Pixel> src(20, 20), dst(20, 20);
    FillMovable(src, rng);
    RegionSettings s = Enabled();
    s.anchorX = 10;
    s.anchorY = 10;
    s.rotation = std::numbers::pi / 2;
    // Quality 1 takes whole source pixels. The cosine of the double nearest pi / 2 is tiny but not
    // zero, so interpolation could mix in a trace of a neighbour.
    ASSERT_TRUE(Draw(src, 1, s, Square(6, 6, 14, 14), dst));
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            // The square is centred on the anchor, so a quarter turn maps it onto itself and the
            // same bounds serve for the destination. For pixel (10, 12) the centre is (0.5, 2.5)
            // from the anchor, which maps back to (2.5, -0.5), the centre of source pixel (12, 9).
            const bool inside = x >= 6 && x < 14 && y >= 6 && y < 14;
            // The source pixel (y, 19 - x) turns onto (x, y): right of the
            // anchor becomes below it.
            const PF_Pixel want = inside ? src.at(y, 19 - x) : PF_Pixel{};
            ASSERT_TRUE(SamePixel(dst.at(x, y), want)) << x << "," << y;
        }
    }
    // The pixel just right of the anchor, above its row, lands just below it.
    EXPECT_TRUE(SamePixel(dst.at(10, 12), src.at(12, 9)));
}

TEST(RegionRenderer, ZeroScaleDrawsAtMostOnePixel) {
    std::mt19937_64 rng(4);
    TestFrame<PF_Pixel> src(12, 12);
    FillMovable(src, rng);
    struct Case {
        double scaleX, scaleY, positionX, positionY;
        int drawnX, drawnY;  // -1: nothing
        int columns;         // pixels drawn when only one axis collapses
    };
    // At scale 0 all corners land on anchor plus position. In the first case that is (5.25, 5.5),
    // and rounding outward gives columns 5 to 6 and rows 5 to 6, ends excluded: one pixel. A whole
    // coordinate such as 5.0 rounds to 5 both ways and leaves an empty range.
    const Case cases[] = {
        {0, 0, 0.25, 0.5, 5, 5, 1},
        {0, 0, 0.0, 0.5, -1, -1, 0},   // tx whole: empty column range
        {0, 0, 0.25, 2.0, -1, -1, 0},  // ty whole
        {1e-9, 1e-9, -1.5, 0.75, 3, 5, 1},
        {0, 1, 0.25, 0.0, 5, -1, 10},  // one column, ten rows
    };
    for (const Case& c : cases) {
        TestFrame<PF_Pixel> dst(12, 12);
        RegionSettings s = Enabled();
        s.anchorX = 5;
        s.anchorY = 5;
        s.scaleX = c.scaleX;
        s.scaleY = c.scaleY;
        s.positionX = c.positionX;
        s.positionY = c.positionY;
        ASSERT_TRUE(Draw(src, 1, s, Square(0, 0, 10, 10), dst));
        int drawn = 0;
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 12; ++x) {
                if (!SamePixel(dst.at(x, y), PF_Pixel{})) {
                    ++drawn;
                    // No column is -99, so any pixel drawn in a case that expects nothing fails
                    // here. When only drawnY is -1 the row is left unchecked and the count below
                    // covers it.
                    EXPECT_EQ(x, c.drawnX == -1 ? -99 : c.drawnX);
                    if (c.drawnY >= 0) {
                        EXPECT_EQ(y, c.drawnY);
                    }
                }
            }
        }
        EXPECT_EQ(drawn, c.drawnX < 0 ? 0 : c.columns)
            << c.scaleX << " " << c.positionX << " " << c.positionY;
    }
}

// "Cut Original Region" as the frame render does it: the source area is
// cleared first, then the region is drawn.
TYPED_TEST(RegionRendererTest, CutClearsTheSourceAreaThenDraws) {
    using Pixel = TypeParam;
    std::mt19937_64 rng(5);
    // The frame is wide enough to keep the two areas apart: columns 2 to 11 are cleared and, moved
    // by 50, drawn at 52 to 61.
    TestFrame<Pixel> src(70, 12);
    FillMovable(src, rng);
    // With full alpha at opacity 1 the drawn pixel replaces what was below it, so the expected
    // value is a plain source pixel and not a mix.
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 70; ++x)
            src.at(x, y).alpha = std::is_same_v<Pixel, PF_Pixel>     ? 255
                                 : std::is_same_v<Pixel, PF_Pixel16> ? 32768
                                                                     : 1;
    }
    const Polygon area = Square(2, 1, 12, 9);
    const auto inArea = [](int x, int y) { return x >= 2 && x < 12 && y >= 1 && y < 9; };

    for (double opacity : {0.0, 1.0}) {
        TestFrame<Pixel> dst(70, 12);
        dst.CopyBytesFrom(src);
        RegionSettings s = Enabled();
        s.opacity = opacity;
        s.positionX = 50;
        // Clearing works on dst only. The draw reads src, a separate frame, so the cleared pixels
        // are still there to be drawn.
        EXPECT_TRUE(ClearRegionSourceArea<Pixel>(s, area, dst.def()));
        EXPECT_TRUE(Draw(src, 2, s, area, dst, 2));
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 70; ++x) {
                Pixel want = src.at(x, y);
                if (inArea(x, y)) want = Pixel{};
                // At opacity 0 the draw still reports true but must leave the frame as the
                // clearing left it.
                if (opacity > 0 && inArea(x - 50, y)) want = src.at(x - 50, y);
                ASSERT_TRUE(SamePixel(dst.at(x, y), want))
                    << "opacity " << opacity << " pixel " << x << "," << y;
            }
        }
    }
}

// Non-finite settings or vertices draw nothing; huge finite ones draw what
// the plain algorithm draws. Frames are exactly sized, so the sanitizer sees
// any stray access.
TYPED_TEST(RegionRendererTest, NonFiniteAndHugeValues) {
    using Pixel = TypeParam;
    std::mt19937_64 rng(6);
    TestFrame<Pixel> src(9, 7, 0, true), dst(11, 8), expected(11, 8), before(11, 8);
    src.Randomise(rng);
    before.Randomise(rng);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    double RegionSettings::*const fields[] = {
        &RegionSettings::positionX, &RegionSettings::positionY, &RegionSettings::anchorX,
        &RegionSettings::anchorY,   &RegionSettings::scaleX,    &RegionSettings::scaleY,
        &RegionSettings::rotation,  &RegionSettings::opacity};
    const Polygon base = {{1, 1}, {8, 2}, {7, 6}, {2, 5}};

    for (auto field : fields) {
        for (double bad : {nan, inf, -inf}) {
            RegionSettings s = Enabled();
            s.*field = bad;
            dst.CopyBytesFrom(before);
            EXPECT_TRUE(Draw(src, 2, s, base, dst));
            EXPECT_TRUE(dst.SameBytes(before)) << bad << "\n" << dst.FirstDifference(before);
        }
        // These values are finite but awkward: 3e9 and 2147483647.5 do not fit a 32-bit integer,
        // 1e300 can overflow once multiplied, and 1e-300 as a scale falls under the 1e-8 limit
        // where the reference divides by 1 instead.
        for (double huge : {1e300, -1e300, 3e9, -3e9, 2147483647.5, 1e-300}) {
            for (int quality : {1, 2}) {
                RegionSettings s = Enabled();
                s.*field = huge;
                // The tilt makes both sine and cosine nonzero, so a huge value on one axis reaches
                // both output coordinates. When rotation is the field under test it keeps its huge
                // value.
                s.rotation = field == &RegionSettings::rotation ? huge : 0.3;
                dst.CopyBytesFrom(before);
                expected.CopyBytesFrom(before);
                EXPECT_TRUE(Draw(src, quality, s, base, dst));
                reference::Render<Pixel>(src.def(), quality, s, base.data(), base.size(),
                                         expected.def());
                EXPECT_TRUE(dst.SameBytes(expected)) << huge << "\n"
                                                     << dst.FirstDifference(expected);
            }
        }
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
        for (double value : {nan, inf, -inf, 1e300, -1e300, 3e9, -3e9}) {
            for (bool onX : {true, false}) {
                Polygon p = base;
                (onX ? p[i].x : p[i].y) = value;
                RegionSettings s = Enabled();
                s.rotation = 0.1;
                s.positionX = 0.5;
                dst.CopyBytesFrom(before);
                expected.CopyBytesFrom(before);
                EXPECT_TRUE(Draw(src, 2, s, p, dst));
                reference::Render<Pixel>(src.def(), 2, s, p.data(), p.size(), expected.def());
                EXPECT_TRUE(dst.SameBytes(expected)) << "vertex " << i << " = " << value << "\n"
                                                     << dst.FirstDifference(expected);
                // Matching the reference is not enough here, since both could draw the same wrong
                // pixels; a non-finite vertex must leave the frame untouched.
                if (!std::isfinite(value)) {
                    EXPECT_TRUE(dst.SameBytes(before)) << dst.FirstDifference(before);
                }

                // The draw above may have changed both frames, so they are restored before the
                // clearing is compared.
                dst.CopyBytesFrom(before);
                expected.CopyBytesFrom(before);
                EXPECT_TRUE(ClearRegionSourceArea<Pixel>(s, p, dst.def()));
                reference::Cut<Pixel>(s, p.data(), p.size(), expected.def());
                EXPECT_TRUE(dst.SameBytes(expected))
                    << "cut, vertex " << i << " = " << value << "\n"
                    << dst.FirstDifference(expected);
            }
        }
    }
}

TYPED_TEST(RegionRendererTest, MissingFramesDrawNothing) {
    using Pixel = TypeParam;
    std::mt19937_64 rng(7);
    TestFrame<Pixel> src(8, 8), dst(8, 8), before(8, 8);
    src.Randomise(rng);
    before.Randomise(rng);
    const Polygon poly = Square(0, 0, 8, 8);
    struct Damage {
        A_long width, height;
        bool data;
    };
    for (Damage d : {Damage{0, 8, true}, Damage{8, 0, true}, Damage{-2, 8, true},
                     Damage{8, -1, true}, Damage{8, 8, false}}) {
        // A damaged destination, pointing at no memory at all.
        PF_LayerDef none = dst.def();
        none.width = d.width;
        none.height = d.height;
        none.data = nullptr;
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's argument in two.
        EXPECT_TRUE((RenderRegionWithPolygon<Pixel, typename PixelTraits<Pixel>::Channel>(
            src.def(), 1, 2, Enabled(), poly, none)));
        EXPECT_TRUE(ClearRegionSourceArea<Pixel>(Enabled(), poly, none));

        // A damaged source over a sound destination.
        PF_LayerDef badSrc = src.def();
        badSrc.width = d.width;
        badSrc.height = d.height;
        // Data stays valid when only a dimension is bad, so it is the size check, not the null
        // check, that has to stop the draw.
        if (!d.data) badSrc.data = nullptr;
        dst.CopyBytesFrom(before);
        EXPECT_TRUE((RenderRegionWithPolygon<Pixel, typename PixelTraits<Pixel>::Channel>(
            badSrc, 1, 2, Enabled(), poly, dst.def())));
        EXPECT_TRUE(dst.SameBytes(before)) << dst.FirstDifference(before);
    }
}

TEST(PolygonBounds, EmptyAndFilled) {
    const PolygonBounds none = ComputePolygonBounds({});
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.minX, 0.0);
    EXPECT_EQ(none.maxY, 0.0);
    // No single vertex holds both minima or both maxima, so each limit has to be tracked on its
    // own: minX comes from the second vertex and minY from the first.
    const Polygon p = {{3, -1}, {-2, 4}, {5, 2}};
    const PolygonBounds b = ComputePolygonBounds(p);
    EXPECT_TRUE(b.valid);
    EXPECT_EQ(b.minX, -2.0);
    EXPECT_EQ(b.minY, -1.0);
    EXPECT_EQ(b.maxX, 5.0);
    EXPECT_EQ(b.maxY, 4.0);
}

TEST(PointInPolygon, EvenOddAndEdges) {
    const Polygon square = Square(0, 0, 10, 10);
    // Two loops over one area: covered twice, so outside.
    const Polygon twice = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The closing vertex adds an edge from (0, 0) to itself, which has no height and is never
    // crossed, so the results are those of the open square.
    const Polygon closed = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    struct Case {
        const Polygon* polygon;
        double x, y;
        bool inside;
    };
    const Case cases[] = {
        {&square, 5, 5, true},   {&square, 0, 5, true},    // left edge in
        {&square, 5, 0, true},   {&square, 10, 5, false},  // top in, right out
        {&square, 5, 10, false}, {&square, -1, 5, false},  // bottom out
        {&twice, 5, 5, false},   {&closed, 5, 5, true},    // repeated first vertex
        {&closed, 0, 0, true},   {&closed, 10, 10, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointInPolygon(*c.polygon, c.x, c.y), c.inside) << c.x << "," << c.y;
    }
    // The point lies on the segment, yet fewer than three vertices enclose nothing.
    EXPECT_FALSE(PointInPolygon(Polygon{{0, 0}, {10, 0}}, 5, 0));
}

}  // namespace
}  // namespace corvane
