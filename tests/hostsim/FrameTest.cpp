// Frames: layouts the host may hand out, and the comparisons tests rely on.
#include <gtest/gtest.h>

#include <cstdint>

#include "hostsim/hostsim.h"

namespace {

using hostsim::Color;
using hostsim::Depth;
using hostsim::Frame;

// Runs each depth in both row orders, mixing padded and unpadded rows, since a module must cope
// with all of them.
TEST(Frame, PixelsLieWhereTheLayerDefSaysForEveryLayout) {
    struct Case {
        Depth depth;
        A_long pad;
        bool bottomUp;
    } cases[] = {{Depth::k8, 0, false}, {Depth::k8, 3, true},      {Depth::k16, 8, false},
                 {Depth::k16, 0, true}, {Depth::kFloat, 4, false}, {Depth::kFloat, 12, true}};
    for (const auto& c : cases) {
        Frame f(5, 4, c.depth, c.pad, c.bottomUp);
        const PF_LayerDef* w = f.World();
        // For example, 5 pixels of 8 bytes with 8 bytes of padding give a stride of 48.
        const long stride = 5 * static_cast<long>(f.PixelSize()) + c.pad;
        // In a bottom-up frame data still points at row 0, and the negative stride steps back
        // through memory to later rows.
        EXPECT_EQ(w->rowbytes, c.bottomUp ? -stride : stride);
        f.Set(3, 2, Color{1, 0, 0, 1});
        // The same pixel reached the way a module would.
        const auto* px = reinterpret_cast<const std::uint8_t*>(w->data) + 2 * w->rowbytes +
                         3 * static_cast<long>(f.PixelSize());
        if (c.depth == Depth::k8) {
            EXPECT_EQ(reinterpret_cast<const PF_Pixel*>(px)->blue, 1);
        } else if (c.depth == Depth::k16) {
            EXPECT_EQ(reinterpret_cast<const PF_Pixel16*>(px)->blue, 1);
        } else {
            EXPECT_EQ(reinterpret_cast<const PF_PixelFloat*>(px)->blue, 1.0f);
        }
        EXPECT_TRUE(f.PaddingIntact());
    }
}

TEST(Frame, CopiesAreDeepAndKeepTheirLayout) {
    Frame a(6, 3, Depth::k16, 6, true);
    a.FillPattern(7);
    Frame b = a;
    EXPECT_NE(b.World()->data, a.World()->data);
    EXPECT_EQ(b.rowbytes(), a.rowbytes());
    EXPECT_TRUE(b.SamePixels(a));
    // Changes the last pixel of the copy only, so a shared buffer would show up as equality.
    b.Set(5, 2, Color{9, 9, 9, 9});
    EXPECT_FALSE(b.SamePixels(a));
    EXPECT_NE(b.FirstDifference(a).find("pixel (5, 2)"), std::string::npos) << b.FirstDifference(a);
    Frame moved = std::move(b);
    EXPECT_EQ(moved.Get(5, 2), (Color{9, 9, 9, 9}));
    // The size is the same, so the depth alone must make the frames differ.
    EXPECT_FALSE(a.SamePixels(Frame(6, 3, Depth::k8)));
}

TEST(Frame, DetectsWritesIntoRowPadding) {
    Frame f(4, 2, Depth::k8, 4);
    auto* row1 = reinterpret_cast<std::uint8_t*>(f.World()->data) + f.rowbytes();
    // A row is 16 bytes of pixels and 4 of padding, so offset 17 lies inside the padding. Writing
    // 0 counts as damage, so the intact fill must be something else there.
    row1[4 * 4 + 1] = 0;  // one byte past the last pixel of row 1
    EXPECT_FALSE(f.PaddingIntact());
}

TEST(Frame, ChannelsAreClampedAndRoundedForIntegerFormats) {
    Frame f8(1, 1, Depth::k8), f16(1, 1, Depth::k16), ff(1, 1, Depth::kFloat);
    // Values are cut to 0 to 255, and 2.5 goes up to 3, not to the even neighbour.
    f8.Set(0, 0, Color{300, -4, 2.5, 254.4});
    EXPECT_EQ(f8.Get(0, 0), (Color{255, 0, 3, 254}));
    // The top of the 16-bit range is 32768, not 65535.
    f16.Set(0, 0, Color{40000, 32768, 1.4, 0});
    EXPECT_EQ(f16.Get(0, 0), (Color{32768, 32768, 1, 0}));
    ff.Set(0, 0, Color{1, 1.5, -0.25, 0.5});  // float keeps its range
    EXPECT_EQ(ff.Get(0, 0), (Color{1, 1.5, -0.25, 0.5}));
    // Asking for a pixel type of another depth throws, as does a column outside the frame.
    EXPECT_THROW(f8.At<PF_Pixel16>(0, 0), hostsim::HostError);
    EXPECT_THROW(f8.Get(1, 0), hostsim::HostError);
}

}  // namespace
