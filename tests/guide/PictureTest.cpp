// corvane-render's pictures for people (--annotate, --zoom, --exposure) and
// --set, end to end: the frame's pixels stay the module's, the marks land on
// the region, and a control set on the command line wins over the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "CliRun.h"
#include "Image.h"
#include "ImageIO.h"

namespace corvane::cli {
namespace {

using testing::CliResult;
using testing::RunCli;
using testing::TempFolder;
using testing::WriteFile;

// A 64 x 48 demo layer; Region 1 is the square (8, 8)-(24, 24) moved by
// (28, 16), so it lands on (36, 24)-(52, 40).
constexpr const char* kScene = R"({
  "layer": {"pattern": "demo", "width": 64, "height": 48},
  "masks": {"Square": {"vertices": [[8, 8], [24, 8], [24, 24], [8, 24]]}},
  "controls": {"Region 1 Mask": "Square", "Region 1 Position": [28, 16]}
})";

struct Rendered {
    CliResult run;
    Image image;
};

Rendered Render(const TempFolder& dir, const std::string& name,
                const std::vector<std::string>& extra) {
    std::vector<std::string> args = {(dir / "scene.json").string(), "-o", (dir / name).string(),
                                     "--quiet"};
    if (std::find(extra.begin(), extra.end(), "--depth") == extra.end()) {
        args.insert(args.end(), {"--depth", "8"});  // plain frames as 8-bit as pictures are
    }
    args.insert(args.end(), extra.begin(), extra.end());
    Rendered r{RunCli(args, dir.path()), {}};
    if (r.run.exitCode == 0) r.image = ReadImage(dir / name);
    return r;
}

bool SamePixel(const Image& a, int ax, int ay, const Image& b, int bx, int by) {
    return std::equal(a.At(ax, ay), a.At(ax, ay) + 4, b.At(bx, by));
}

TEST(Pictures, MarksLandOnTheRegionAndLeaveTheRestOfTheFrameAlone) {
    TempFolder dir;
    WriteFile(dir / "scene.json", kScene);
    const Rendered plain = Render(dir, "plain.png", {});
    const Rendered marked = Render(dir, "marked.png", {"--annotate"});
    const Rendered zoomed = Render(dir, "zoomed.png", {"--annotate", "--zoom", "3"});
    ASSERT_EQ(plain.run.exitCode, 0) << plain.run.err;
    ASSERT_EQ(marked.run.exitCode, 0) << marked.run.err;
    ASSERT_EQ(zoomed.run.exitCode, 0) << zoomed.run.err;
    ASSERT_EQ(marked.image.width, 64);
    ASSERT_EQ(zoomed.image.width, 64 * 3);
    ASSERT_EQ(zoomed.image.height, 48 * 3);
    // Drawn on the moved outline's edge and on the source outline's edge...
    EXPECT_FALSE(SamePixel(marked.image, 44, 24, plain.image, 44, 24));
    EXPECT_FALSE(SamePixel(marked.image, 16, 8, plain.image, 16, 8));
    EXPECT_FALSE(SamePixel(zoomed.image, 44 * 3, 24 * 3, plain.image, 44, 24));
    // ... and nowhere far from them: the corners are the module's pixels.
    for (const auto& [x, y] : {std::pair{62, 1}, std::pair{1, 46}, std::pair{62, 46}}) {
        EXPECT_TRUE(SamePixel(marked.image, x, y, plain.image, x, y)) << x << "," << y;
        EXPECT_TRUE(SamePixel(zoomed.image, x * 3 + 1, y * 3 + 2, plain.image, x, y));
    }
}

TEST(Pictures, ExposureShowsFloatValuesAboveWhite) {
    TempFolder dir;
    WriteFile(dir / "scene.json", R"({"layer": {"pattern": "hdr", "width": 96, "height": 54}})");
    // The light's centre is 8 times white: clipped in 8 bits, kept in float.
    const Rendered eight = Render(dir, "8.png", {"--depth", "8", "--exposure", "-3"});
    const Rendered flt = Render(dir, "32.png", {"--depth", "32", "--exposure", "-3"});
    ASSERT_EQ(eight.run.exitCode, 0) << eight.run.err;
    ASSERT_EQ(flt.run.exitCode, 0) << flt.run.err;
    const float* clipped = eight.image.At(48, 10);
    const float* kept = flt.image.At(48, 10);
    EXPECT_NEAR(clipped[0], 255.0 / 8.0, 1.0);
    EXPECT_GT(kept[0], 200.0f);
    // A picture is 8-bit PNG; float output without one still needs OpenEXR.
    const Rendered exr = Render(dir, "a.exr", {"--annotate"});
    EXPECT_EQ(exr.run.exitCode, 2);
    EXPECT_NE(exr.run.err.find(".png"), std::string::npos) << exr.run.err;
    EXPECT_EQ(Render(dir, "f.png", {"--depth", "32"}).run.exitCode, 2);
}

TEST(Pictures, SetGivesAControlOneValueInPlaceOfTheScenes) {
    TempFolder dir;
    WriteFile(dir / "scene.json", kScene);
    const Rendered moved = Render(dir, "moved.png", {});
    const Rendered off = Render(dir, "off.png", {"--set", "Enable Region 1=false"});
    const Rendered back = Render(dir, "back.png", {"--set", "Region 1 Position=[0, 0]"});
    const Rendered layer = Render(dir, "layer.png", {"--set", "Region 1 Mask=null"});
    ASSERT_EQ(off.run.exitCode, 0) << off.run.err;
    ASSERT_EQ(back.run.exitCode, 0) << back.run.err;
    ASSERT_EQ(layer.run.exitCode, 0) << layer.run.err;
    EXPECT_NE(moved.image.rgba, layer.image.rgba);
    EXPECT_EQ(off.image.rgba, layer.image.rgba);
    EXPECT_EQ(back.image.rgba, layer.image.rgba);  // drawn over its own place
    // A popup by its entry's name; a bad name or value is bad input.
    EXPECT_EQ(Render(dir, "m.png", {"--set", "Composite Mode=Regions Only"}).run.exitCode, 0);
    const Rendered typo = Render(dir, "t.png", {"--set", "Qualty=Draft"});
    EXPECT_EQ(typo.run.exitCode, 2);
    EXPECT_NE(typo.run.err.find("Quality"), std::string::npos) << typo.run.err;
    EXPECT_EQ(Render(dir, "v.png", {"--set", "Quality=Best"}).run.exitCode, 2);
    EXPECT_EQ(Render(dir, "e.png", {"--set", "Quality"}).run.exitCode, 2);
}

}  // namespace
}  // namespace corvane::cli
