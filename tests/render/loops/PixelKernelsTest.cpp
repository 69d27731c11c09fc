/*
 * Checks the per-pixel building blocks of the renderer, the blend and the two samplers, against
 * results worked out by hand or by a second route. Blend cases change a pixel in place and compare
 * its channels as doubles. Sampler cases fill a small frame, pass its layer definition to a
 * sampler and compare the returned pixel, where the zero pixel stands for a position outside the
 * frame. The random cases compare with std::round, or compare the samplers for inside positions
 * with the checked samplers followed by Normalise.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "TestFrames.h"
#include "render/loops/PixelKernels.h"

namespace corvane {
namespace {

using test::TestFrame;

// A double holds every 8-bit, 16-bit and float value exactly, so comparing two of these lists
// loses nothing, and a failure prints the four numbers in the order alpha, red, green, blue.
template <typename Pixel>
std::vector<double> Channels(const Pixel& p) {
    return {double(p.alpha), double(p.red), double(p.green), double(p.blue)};
}

// ---------------------------------------------------------------------------
// Blend

struct BlendCase8 {
    const char* what;
    PF_Pixel dst;
    PF_Pixel sample;
    double opacity;
    PF_Pixel expected;
};

TEST(BlendOver, EightBitCases) {
    // Colours are stored straight, so the blend weights them by alpha and divides by the resulting
    // alpha. In the third case alpha is 255 * 0.5 = 127.5, rounded to 128, while red stays 200 *
    // 0.5 / 0.5 = 200. In the fourth the resulting alpha is 0, there is nothing to divide by, and
    // the old colours become 0.
    const BlendCase8 cases[] = {
        {"half-transparent white over opaque black",
         {255, 0, 0, 0},
         {128, 255, 255, 255},
         1.0,
         {255, 128, 128, 128}},
        {"opaque colour at half opacity",
         {255, 0, 0, 0},
         {255, 200, 100, 50},
         0.5,
         {255, 100, 50, 25}},
        {"colours stay straight over transparent",
         {0, 0, 0, 0},
         {255, 200, 100, 50},
         0.5,
         {128, 200, 100, 50}},
        {"nothing over nothing clears colours",
         {0, 10, 20, 30},
         {0, 99, 99, 99},
         1.0,
         {0, 0, 0, 0}},
        {"transparent sample keeps destination",
         {100, 200, 100, 50},
         {0, 7, 7, 7},
         1.0,
         {100, 200, 100, 50}},
        {"opacity above one counts as one",
         {255, 0, 0, 0},
         {255, 200, 100, 50},
         3.0,
         {255, 200, 100, 50}},
    };
    for (const auto& c : cases) {
        // BlendOver writes through its pointer, so it works on a copy of the table's pixel.
        PF_Pixel d = c.dst;
        BlendOver(&d, c.sample, c.opacity);
        EXPECT_EQ(Channels(d), Channels(c.expected)) << c.what;
    }
}

TEST(BlendOver, SixteenBitUsesFullScale32768) {
    PF_Pixel16 d{32768, 0, 0, 0};
    // Half of 32768 is 16384 and half of 16384 is 8192; a full scale of 65535 would not leave the
    // opaque alpha at 32768.
    BlendOver(&d, PF_Pixel16{32768, 32768, 16384, 0}, 0.5);
    EXPECT_EQ(Channels(d), Channels(PF_Pixel16{32768, 16384, 8192, 0}));

    // An alpha stored above full scale counts as opaque.
    PF_Pixel16 over{32768, 0, 0, 0};
    BlendOver(&over, PF_Pixel16{65535, 32768, 32768, 32768}, 1.0);
    EXPECT_EQ(Channels(over), Channels(PF_Pixel16{32768, 32768, 32768, 32768}));
}

TEST(BlendOver, FloatColoursKeepTheirRangeAlphaIsClamped) {
    // A blend that adds nothing leaves over-range colours alone.
    PF_PixelFloat d{1.0f, 2.5f, -0.25f, 0.5f};
    // With sample alpha 0 the destination keeps its whole weight: 2.5 * 1 / 1 is 2.5 again, and
    // the sample's 0.3 has no influence.
    BlendOver(&d, PF_PixelFloat{0.0f, 0.3f, 0.3f, 0.3f}, 1.0);
    EXPECT_EQ(Channels(d), Channels(PF_PixelFloat{1.0f, 2.5f, -0.25f, 0.5f}));

    // An opaque over-bright sample arrives unclamped; its alpha above one does not.
    PF_PixelFloat e{0.0f, 0.0f, 0.0f, 0.0f};
    BlendOver(&e, PF_PixelFloat{1.5f, 3.0f, -1.0f, 0.25f}, 1.0);
    EXPECT_EQ(Channels(e), Channels(PF_PixelFloat{1.0f, 3.0f, -1.0f, 0.25f}));

    // Half of a 4.0 sample over opaque 0: (0 * 1 * 0.5 + 4 * 0.5) / 1.
    PF_PixelFloat f{1.0f, 0.0f, 0.0f, 0.0f};
    BlendOver(&f, PF_PixelFloat{1.0f, 4.0f, 0.0f, 0.0f}, 0.5);
    EXPECT_EQ(f.red, 2.0f);
}

TEST(BlendOver, WritesNothingWithoutOpacityOrDestination) {
    // NaN is listed because every ordered comparison with it is false: a guard that only asks
    // whether opacity <= 0 would let it through.
    for (double opacity : {0.0, -0.5, std::nan("")}) {
        PF_Pixel d8{1, 2, 3, 4};
        BlendOver(&d8, PF_Pixel{255, 255, 255, 255}, opacity);
        EXPECT_EQ(Channels(d8), Channels(PF_Pixel{1, 2, 3, 4})) << opacity;
        PF_Pixel16 d16{1, 2, 3, 4};
        BlendOver(&d16, PF_Pixel16{32768, 1, 1, 1}, opacity);
        EXPECT_EQ(Channels(d16), Channels(PF_Pixel16{1, 2, 3, 4})) << opacity;
        // Float alpha below zero would be clamped if anything were written.
        PF_PixelFloat df{-1.0f, 2.0f, 3.0f, 4.0f};
        BlendOver(&df, PF_PixelFloat{1.0f, 1.0f, 1.0f, 1.0f}, opacity);
        EXPECT_EQ(Channels(df), Channels(PF_PixelFloat{-1.0f, 2.0f, 3.0f, 4.0f})) << opacity;
    }
    // The pixel type is spelled out because it cannot be deduced from nullptr.
    BlendOver<PF_Pixel>(nullptr, PF_Pixel{255, 1, 1, 1}, 1.0);  // must not crash
}

// ---------------------------------------------------------------------------
// Samplers, on exactly-sized frames so a read past the last pixel is caught.

// One row: 10, 20 / second row: 30, 40 (every channel).
template <typename Pixel>
TestFrame<Pixel> TwoByTwo() {
    TestFrame<Pixel> f(2, 2);
    const double v[2][2] = {{10, 20}, {30, 40}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            using C = decltype(Pixel{}.alpha);
            // Float values are divided by 100 to lie between 0.1 and 0.4. The bilinear sampler
            // clamps float alpha to one, so with 10 to 40 alpha would no longer equal red, which
            // the bilinear test relies on.
            const C c =
                static_cast<C>(std::is_same_v<Pixel, PF_PixelFloat> ? v[y][x] / 100 : v[y][x]);
            f.at(x, y) = Pixel{c, c, c, c};
        }
    }
    return f;
}

template <typename T>
class SamplerTest : public ::testing::Test {};
using PixelTypes = ::testing::Types<PF_Pixel, PF_Pixel16, PF_PixelFloat>;
TYPED_TEST_SUITE(SamplerTest, PixelTypes);

TYPED_TEST(SamplerTest, BilinearPositionsAndEdges) {
    using Pixel = TypeParam;
    // Brings the expected values, written as 10 to 40, to the scale TwoByTwo stored.
    const double unit = std::is_same_v<Pixel, PF_PixelFloat> ? 0.01 : 1.0;
    TestFrame<Pixel> f = TwoByTwo<Pixel>();
    struct Case {
        double x, y, expected;  // in units of the frame's values (10 .. 40)
    };
    // Positions count from pixel centres, and the valid range is 0 to width - 1 with both ends
    // included, so 1.0 still reads the last column while 1.1 and -1e-12 give zero. At (0.25, 1.0)
    // the result is 30 * 0.75 + 40 * 0.25 = 32.5.
    const Case cases[] = {
        {0.0, 0.0, 10},         {1.0, 0.0, 20},    {0.0, 1.0, 30}, {1.0, 1.0, 40},   {0.5, 0.5, 25},
        {0.5, 0.0, 15},         {0.25, 1.0, 32.5}, {1.0, 0.5, 30},  // last column exactly
        {1.1, 0.0, 0},          {0.0, 1.1, 0},     {-0.4, 0.0, 0}, {0.0, -1e-12, 0}, {1e300, 0, 0},
        {std::nan(""), 0.5, 0},
    };
    for (const Case& c : cases) {
        const Pixel p = SampleBilinear<Pixel>(f.def(), c.x, c.y);
        double want = c.expected * unit;
        // Integer formats drop the fraction, so 32.5 is expected as 32.
        if constexpr (!std::is_same_v<Pixel, PF_PixelFloat>) want = std::trunc(want);
        // Floats need some room since 0.1 has no exact binary form; a tolerance of zero makes the
        // integer comparison exact.
        const double tolerance = std::is_same_v<Pixel, PF_PixelFloat> ? 1e-6 : 0.0;
        EXPECT_NEAR(p.red, want, tolerance) << "at " << c.x << ", " << c.y;
        EXPECT_EQ(p.alpha, p.red);
    }
}

TYPED_TEST(SamplerTest, NearestRoundsHalvesAwayFromZero) {
    using Pixel = TypeParam;
    TestFrame<Pixel> f(3, 1);
    for (int x = 0; x < 3; ++x)
        f.at(x, 0) = Pixel{1, static_cast<decltype(Pixel{}.red)>(x + 1), 0, 0};
    struct Case {
        double x;
        int column;  // -1: the zero pixel
    };
    // 0.49999999999999994 is the largest double below one half. Adding 0.5 to it rounds up to 1.0,
    // so a sampler that takes floor(x + 0.5) would pick column 1 instead of 0. At the edges -0.5
    // rounds to -1 and 2.5 to 3, both outside the three columns.
    const Case cases[] = {
        {0.0, 0}, {-0.4, 0}, {-0.5, -1}, {0.49999999999999994, 0}, {0.5, 1},    {1.5, 2},
        {2.1, 2}, {2.49, 2}, {2.5, -1},  {2.0 + 0.9, -1},          {1e300, -1}, {std::nan(""), -1},
    };
    for (const Case& c : cases) {
        const Pixel p = SampleNearest<Pixel>(f.def(), c.x, 0.0);
        // Column n holds n + 1, so column 0 cannot be mistaken for the zero pixel.
        EXPECT_EQ(double(p.red), c.column < 0 ? 0.0 : c.column + 1.0) << "at x = " << c.x;
    }
    // Last column from just inside the right edge, as the bilinear sampler refuses it.
    EXPECT_EQ(double(SampleNearest<Pixel>(f.def(), 3 - 0.9, 0.0).red), 3.0);
    // 3 - 0.9 is about 2.1: it rounds to column 2, but lies beyond 2, the last position the
    // bilinear sampler accepts.
    EXPECT_EQ(double(SampleBilinear<Pixel>(f.def(), 3 - 0.9, 0.0).red), 0.0);
}

TYPED_TEST(SamplerTest, OnePixelWideFrameSamplesOnlyAtItsColumn) {
    using Pixel = TypeParam;
    TestFrame<Pixel> f(1, 2);
    f.at(0, 0) = Pixel{1, 1, 1, 1};
    f.at(0, 1) = Pixel{1, 1, 1, 1};
    // At x = 0 the right neighbour has no weight and does not exist in this frame, so it must not
    // be read; only the two rows are mixed. Any x above 0 is already past width - 1 = 0.
    EXPECT_EQ(double(SampleBilinear<Pixel>(f.def(), 0.0, 0.5).red), 1.0);
    EXPECT_EQ(double(SampleBilinear<Pixel>(f.def(), 1e-9, 0.5).red), 0.0);
}

TYPED_TEST(SamplerTest, MissingFrameGivesTheZeroPixel) {
    using Pixel = TypeParam;
    TestFrame<Pixel> full(2, 2);
    // A nonzero pixel at the sampled position, so a zero result can only mean the sampler refused
    // the frame.
    full.at(0, 0) = Pixel{1, 1, 1, 1};
    struct Case {
        A_long width, height;
        bool data;
    };
    for (const Case& c :
         {Case{0, 2, true}, Case{2, 0, true}, Case{-3, 2, true}, Case{2, 2, false}}) {
        // Each case spoils one property of a copied definition; the frame itself keeps its pixels
        // and size.
        PF_LayerDef d = full.def();
        d.width = c.width;
        d.height = c.height;
        if (!c.data) d.data = nullptr;
        EXPECT_EQ(double(SampleBilinear<Pixel>(d, 0.0, 0.0).red), 0.0);
        EXPECT_EQ(double(SampleNearest<Pixel>(d, 0.0, 0.0).red), 0.0);
    }
}

// What the pixel loop hands the blend for samples inside the source: the
// same doubles as the stored sample over full scale, on random positions of
// a random frame (16-bit values above 32768 and float specials included).
TYPED_TEST(SamplerTest, InsideSamplesAreTheStoredSamplesOverFullScale) {
    using Pixel = TypeParam;
    using Traits = PixelTraits<Pixel>;
    std::mt19937_64 rng(11);
    TestFrame<Pixel> f(23, 9, 0, true);
    f.Randomise(rng);
    // Compares bit patterns instead of values, so a NaN can match itself and -0.0 differs from
    // 0.0.
    const auto bits = [](Lanes v) {
        const double d[4] = {v.ar[0], v.ar[1], v.gb[0], v.gb[1]};
        std::vector<std::uint64_t> b(4);
        std::memcpy(b.data(), d, sizeof d);
        return b;
    };
    for (int i = 0; i < 5000; ++i) {
        // Bilinear: at least a pixel left of the last column and above the
        // last row; whole positions and halves among them.
        double x = std::uniform_real_distribution<double>(0.0, 22.0)(rng);
        double y = std::uniform_real_distribution<double>(0.0, 8.0)(rng);
        // Every third position is moved down to a multiple of one half, for example 3.7 to 3.5.
        // The comma keeps both assignments under the if.
        if (i % 3 == 0) x = std::floor(x * 2) / 2, y = std::floor(y * 2) / 2;
        // Rounding can make the distribution return its upper bound, and at 22 or 8 there is no
        // further column or row for the inside sampler to mix in.
        if (x < 22.0 && y < 8.0) {
            ASSERT_EQ(bits(SampleBilinearInside<Pixel>(f.def(), x, y)),
                      bits(Traits::Normalise(SampleBilinear<Pixel>(f.def(), x, y))))
                << x << ", " << y;
        }
        // Shifting by 0.49 keeps the rounded position inside while reaching both ends: 0 becomes
        // -0.49, which rounds to 0, and values just below 22 become about 21.51, which rounds to
        // the last column.
        const double nx = x - 0.49, ny = y - 0.49;
        ASSERT_EQ(bits(SampleNearestInside<Pixel>(f.def(), nx, ny)),
                  bits(Traits::Normalise(SampleNearest<Pixel>(f.def(), nx, ny))))
            << nx << ", " << ny;
    }
}

// The 8-bit whole numbers over 255 without a division: every value the
// same double as the quotient.
TEST(PixelTraits, EightBitWholesOverFullScaleAreTheQuotients) {
    for (int c = 0; c < 256; ++c) {
        // Adding c to a zero vector puts it in both lanes. One lane of each pair is then checked,
        // the first against the quotient and the other against the table.
        const Lanes v = PixelTraits<PF_Pixel>::NormaliseWhole(Lanes{Double2{} + c, Double2{} + c});
        ASSERT_EQ(v.ar[0], c / 255.0) << c;
        ASSERT_EQ(v.gb[1], kEightBitScale.value[c]) << c;
    }
}

TEST(SampleBilinear, IntegerFormatsTruncateAndClamp) {
    TestFrame<PF_Pixel> f8(2, 1);
    f8.at(0, 0) = PF_Pixel{0, 0, 0, 0};
    f8.at(1, 0) = PF_Pixel{255, 255, 255, 255};
    EXPECT_EQ(SampleBilinear<PF_Pixel>(f8.def(), 0.5, 0.0).red, 127);  // 127.5 truncated
    EXPECT_EQ(Channels(SampleBilinear<PF_Pixel>(f8.def(), 1.0, 0.0)),
              Channels(PF_Pixel{255, 255, 255, 255}));

    TestFrame<PF_Pixel16> f16(2, 1);
    // 65535 and 40000 exceed the full scale of 32768 and are cut to it, while 32768 itself passes.
    // The last channel mixes 0 and 1 to 0.5, which truncates to 0.
    f16.at(0, 0) = PF_Pixel16{65535, 40000, 32768, 0};
    f16.at(1, 0) = PF_Pixel16{65535, 40000, 32768, 1};
    const PF_Pixel16 p = SampleBilinear<PF_Pixel16>(f16.def(), 0.5, 0.0);
    EXPECT_EQ(Channels(p), Channels(PF_Pixel16{32768, 32768, 32768, 0}));
    // A whole position is clamped as well: the stored 65535 is not handed through.
    EXPECT_EQ(Channels(SampleBilinear<PF_Pixel16>(f16.def(), 1.0, 0.0)),
              Channels(PF_Pixel16{32768, 32768, 32768, 1}));
}

TEST(SampleBilinear, FloatKeepsColourRangeClampsAlpha) {
    TestFrame<PF_PixelFloat> f(2, 1);
    f.at(0, 0) = PF_PixelFloat{1.5f, 2.5f, -0.5f, 3.0f};
    f.at(1, 0) = PF_PixelFloat{1.5f, 2.5f, -0.5f, 1.0f};
    const PF_PixelFloat p = SampleBilinear<PF_PixelFloat>(f.def(), 0.5, 0.0);
    // Alpha 1.5 is clamped to 1, but the last colour, (3.0 + 1.0) / 2 = 2.0, stays above one.
    EXPECT_EQ(Channels(p), Channels(PF_PixelFloat{1.0f, 2.5f, -0.5f, 2.0f}));
    // The nearest sampler hands back the stored pixel, alpha included.
    EXPECT_EQ(Channels(SampleNearest<PF_PixelFloat>(f.def(), 0.0, 0.0)), Channels(f.at(0, 0)));
}

TEST(SampleNearest, MatchesStdRoundOnRandomPositions) {
    std::mt19937_64 rng(7);
    TestFrame<PF_Pixel16> f(37, 5);
    for (int x = 0; x < 37; ++x) {
        // Each pixel stores its own column and row, so the result tells where it was read; alpha 1
        // sets a hit apart from the zero pixel.
        for (int y = 0; y < 5; ++y) f.at(x, y) = PF_Pixel16{1, A_u_short(x), A_u_short(y), 0};
    }
    std::uniform_real_distribution<double> pos(-2.0, 40.0);
    std::uniform_int_distribution<int> half(-2, 80);
    for (int i = 0; i < 20000; ++i) {
        // Every other position is a half or a neighbour of one.
        double x = i % 2 ? pos(rng) : half(rng) * 0.5;
        // Of the even steps, half stay exactly on a multiple of 0.5 and the others move to the
        // next double above (i % 8 == 2) or below (i % 8 == 6), where a rounding slip would show.
        if (i % 4 == 2) x = std::nextafter(x, i % 8 == 2 ? 1e9 : -1e9);
        const double y = std::uniform_real_distribution<double>(-1.0, 5.0)(rng);
        const double rx = std::round(x), ry = std::round(y);
        // The bounds apply to the rounded position: -0.4 rounds to -0.0, which compares equal to 0
        // and counts as inside.
        const bool in = rx >= 0 && ry >= 0 && rx < 37 && ry < 5;
        const PF_Pixel16 p = SampleNearest<PF_Pixel16>(f.def(), x, y);
        ASSERT_EQ(p.alpha, in ? 1 : 0) << x << ", " << y;
        if (in) {
            ASSERT_EQ(p.red, rx) << x;
            ASSERT_EQ(p.green, ry) << y;
        }
    }
}

}  // namespace
}  // namespace corvane
