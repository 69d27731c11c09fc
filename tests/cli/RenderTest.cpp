// corvane-render end to end: scenes whose frames can be stated exactly, and
// the output a user sees.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliRun.h"
#include "Image.h"
#include "ImageIO.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliResult;
using testing::RunCli;
using testing::TempFolder;
using testing::WriteFile;

// An opaque layer whose every channel value differs from its neighbours', so
// a pixel from the wrong place shows. Float layers carry 2.5 in red on row 5,
// inside the region, to show over-range values survive being moved.
Image MakeLayer(Depth depth) {
    Image image(24, 16, depth);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            float* p = image.At(x, y);
            const int r = (x * 11 + y * 7) % 251;
            const int g = (x * 3 + y * 29 + 50) % 241;
            const int b = (x * 17 + y * 5 + 90) % 239;
            switch (depth) {
                case Depth::k8:
                    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
                    break;
                case Depth::k16:  // odd values too, which 8-bit data never gives
                    p[0] = r * 127 + 3, p[1] = g * 131 + 1, p[2] = b * 119, p[3] = 32768;
                    break;
                case Depth::kFloat:
                    p[0] = y == 5 ? 2.5f : r / 256.0f, p[1] = g / 512.0f, p[2] = b / 1024.0f;
                    p[3] = 1.0f;
                    break;
            }
        }
    }
    return image;
}

// "Cut Original Region" with the box (4,4)-(12,10) moved by (5, 2): the box's
// pixels are cleared, then drawn again 5 right and 2 down.
Image ExpectedCutAndMove(const Image& layer) {
    Image out = layer;
    for (int y = 4; y < 10; ++y) {
        for (int x = 4; x < 12; ++x) std::fill_n(out.At(x, y), 4, 0.0f);
    }
    for (int y = 6; y < 12; ++y) {
        for (int x = 9; x < 17; ++x) std::copy_n(layer.At(x - 5, y - 2), 4, out.At(x, y));
    }
    return out;
}

std::string FirstDifference(const Image& got, const Image& want) {
    if (got.width != want.width || got.height != want.height || got.depth != want.depth) {
        return "size or depth differs";
    }
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                if (got.At(x, y)[c] != want.At(x, y)[c]) {
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                           "RGBA"[c] + ": got " + std::to_string(got.At(x, y)[c]) + ", want " +
                           std::to_string(want.At(x, y)[c]);
                }
            }
        }
    }
    return "";
}

const char* kMoveScene = R"({
  "layer": "%LAYER%",
  "masks": {"Box": {"vertices": [[4, 4], [12, 4], [12, 10], [4, 10]]}},
  "controls": {
    "Composite Mode": "Cut Original Region",
    "Quality": "%QUALITY%",
    "Region 1 Mask": "Box",
    "Region 1 Position": [5, 2]
  }
})";

std::string Fill(std::string text, const std::string& key, const std::string& value) {
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
        text.replace(at, key.size(), value);
    }
    return text;
}

struct MoveCase {
    Depth depth;
    const char* layerFile;
    const char* output;
    const char* quality;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << DepthName(c.depth) << "-bit " << c.quality;
}

class WholePixelMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(WholePixelMove, ReproducesTheRegionShiftedOnBothPaths) {
    const MoveCase& c = GetParam();
    TempFolder dir;
    const Image layer = MakeLayer(c.depth);
    WriteImageAtomically(dir / c.layerFile, layer);
    std::string scene = Fill(kMoveScene, "%LAYER%", c.layerFile);
    WriteFile(dir / "scene.json", Fill(scene, "%QUALITY%", c.quality));
    const Image want = ExpectedCutAndMove(layer);
    for (const char* path : {"smart", "legacy"}) {
        SCOPED_TRACE(path);
        const auto out = dir / (std::string(path) + "_" + c.output);
        const CliResult run = RunCli({(dir / "scene.json").string(), "-o", out.string(), "--path",
                                      path, "--jobs", "1", "--quiet"},
                                     dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "") << "--quiet prints nothing";
        const Image got = ReadImage(out);
        EXPECT_EQ(FirstDifference(got, want), "");
        if (c.depth == Depth::kFloat) {
            EXPECT_EQ(got.At(10, 7)[0], 2.5f) << "moved over-range value";
            EXPECT_EQ(got.At(2, 5)[0], 2.5f) << "untouched over-range value";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, WholePixelMove,
                         ::testing::Values(MoveCase{Depth::k8, "layer.png", "frame.png", "High"},
                                           MoveCase{Depth::k8, "layer.png", "frame.png", "Draft"},
                                           MoveCase{Depth::k16, "layer16.png", "frame.png", "High"},
                                           MoveCase{Depth::kFloat, "layer.exr", "frame.exr",
                                                    "High"}),
                         [](const auto& info) {
                             return std::string("d") + DepthName(info.param.depth) +
                                    info.param.quality;
                         });

// --resolution and --request: the written frame holds the full render's
// pixels (n i, n j) that lie in the rectangle. The outline and the move lie on
// even pixels, so at Half resolution every edge lands on the same layer pixels.
const char* kEvenMoveScene = R"({
  "layer": "layer.png",
  "masks": {"Box": {"vertices": [[4, 4], [12, 4], [12, 10], [4, 10]]}},
  "controls": {
    "Composite Mode": "Cut Original Region",
    "Quality": "Draft",
    "Region 1 Mask": "Box",
    "Region 1 Position": [6, 2]
  }
})";

// The pixels (n i, n j) of `whole` that lie in [x, x + w) x [y, y + h).
Image EveryNthWithin(const Image& whole, int n, int x, int y, int w, int h) {
    const int left = (x + n - 1) / n, top = (y + n - 1) / n;
    Image part((x + w + n - 1) / n - left, (y + h + n - 1) / n - top, whole.depth);
    for (int j = 0; j < part.height; ++j) {
        for (int i = 0; i < part.width; ++i) {
            std::copy_n(whole.At((left + i) * n, (top + j) * n), 4, part.At(i, j));
        }
    }
    return part;
}

TEST(SceneRender, ResolutionAndRequestGiveThatPartOfTheFullRender) {
    TempFolder dir;
    WriteImageAtomically(dir / "layer.png", MakeLayer(Depth::k8));
    WriteFile(dir / "scene.json", kEvenMoveScene);
    struct Case {
        std::vector<std::string> args;
        int n, x, y, w, h;
    };
    const Case cases[] = {
        {{"--request", "3,2,14,9"}, 1, 3, 2, 14, 9},
        {{"--request", "0,15,24,1"}, 1, 0, 15, 24, 1},  // the last row
        {{"--resolution", "half"}, 2, 0, 0, 24, 16},
        {{"--resolution", "half", "--request", "5,2,12,8"}, 2, 5, 2, 12, 8},
        {{"--resolution", "full", "--request", "0,0,24,16"}, 1, 0, 0, 24, 16},
    };
    for (const char* path : {"smart", "legacy"}) {
        const auto render = [&](const std::vector<std::string>& extra, const std::string& name) {
            std::vector<std::string> args = {(dir / "scene.json").string(),
                                             "-o",
                                             (dir / name).string(),
                                             "--path",
                                             path,
                                             "--quiet"};
            args.insert(args.end(), extra.begin(), extra.end());
            const CliResult run = RunCli(args, dir.path());
            EXPECT_EQ(run.exitCode, 0) << run.err;
            return ReadImage(dir / name);
        };
        const Image full = render({}, std::string(path) + "_full.png");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path) + " " + c.args[0] + " " + c.args[1] +
                         (c.args.size() > 2 ? " " + c.args[3] : ""));
            const Image got = render(c.args, std::string(path) + "_part.png");
            EXPECT_EQ(FirstDifference(got, EveryNthWithin(full, c.n, c.x, c.y, c.w, c.h)), "");
        }
    }
    // Third resolution of a 24 x 16 layer: 8 x 6 pixels.
    const CliResult check = RunCli({(dir / "scene.json").string(), "-o", (dir / "t.png").string(),
                                    "--resolution", "third", "--check"},
                                   dir.path());
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find("of 8x6 at 8 bits"), std::string::npos) << check.out;
}

// Several frames: each named by its number, a line per frame when stderr is
// not a terminal, and the scene's animation reaching the frames.
TEST(SceneRender, WritesEveryFrameWithAnimatedValues) {
    TempFolder dir;
    WriteImageAtomically(dir / "layer.png", MakeLayer(Depth::k8));
    WriteFile(dir / "scene.json", R"({
      "layer": "layer.png",
      "frames": {"first": 0, "last": 2},
      "masks": {"Box": {"vertices": [[4, 4], [12, 4], [12, 10], [4, 10]]}},
      "controls": {
        "Composite Mode": "Regions Only",
        "Region 1 Mask": "Box",
        "Region 1 Position": {"keyframes": [{"frame": 0, "value": [0, 0]},
                                            {"frame": 2, "value": [4, 0]}]}
      }
    })");
    const auto pattern = dir / "out" / "f_###.png";
    const CliResult run =
        RunCli({(dir / "scene.json").string(), "-o", pattern.string(), "--jobs", "1"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Image layer = MakeLayer(Depth::k8);
    for (int frame = 0; frame <= 2; ++frame) {
        const auto file = dir / "out" / ("f_00" + std::to_string(frame) + ".png");
        EXPECT_NE(run.err.find("wrote " + file.string() + " ("), std::string::npos) << run.err;
        const Image got = ReadImage(file);
        // Position runs 0, 2, 4 pixels: the box's left column lands at 4 + 2 * frame.
        const int x = 4 + 2 * frame;
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(got.At(x, 4)[c], layer.At(4, 4)[c]) << "frame " << frame;
        }
        EXPECT_EQ(got.At(x - 1, 4)[3], 0.0f) << "left of the region is empty, frame " << frame;
    }
}

// A layer named with # is one picture per frame; "Over Original" with no
// region passes each through.
TEST(SceneRender, ALayerSequenceGivesEachFrameItsOwnPicture) {
    TempFolder dir;
    for (int frame = 0; frame <= 2; ++frame) {
        Image plate(6, 4, Depth::k8);
        for (std::size_t i = 0; i < plate.rgba.size(); ++i) {
            plate.rgba[i] = i % 4 == 3 ? 255.0f : static_cast<float>(40 * frame + i % 4);
        }
        WriteImageAtomically(dir / ("plate_0" + std::to_string(frame) + ".png"), plate);
    }
    WriteFile(dir / "scene.json",
              R"({"layer": "plate_##.png", "frames": {"first": 0, "last": 2}})");
    const CliResult run =
        RunCli({(dir / "scene.json").string(), "-o", (dir / "out" / "f_#.png").string(), "--quiet"},
               dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int frame = 0; frame <= 2; ++frame) {
        const Image got = ReadImage(dir / "out" / ("f_" + std::to_string(frame) + ".png"));
        EXPECT_EQ(got.At(3, 2)[0], 40.0f * frame) << "frame " << frame;
        EXPECT_EQ(got.At(3, 2)[2], 40.0f * frame + 2) << "frame " << frame;
    }
    // A missing picture is found before the first frame.
    fs::remove(dir / "plate_02.png");
    const CliResult missing = RunCli(
        {(dir / "scene.json").string(), "-o", (dir / "again" / "f_#.png").string(), "--quiet"},
        dir.path());
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("plate_02.png"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(dir / "again" / "f_0.png"));
    // A picture whose header is whole but whose pixels are not is found only
    // when its frame comes: the frames before it are kept, and said to be.
    fs::copy_file(dir / "plate_01.png", dir / "plate_02.png");
    std::string bytes = testing::ReadFile(dir / "plate_02.png");
    const auto data = bytes.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(data) + 4, bytes.end() - 12, '\x55');
    WriteFile(dir / "plate_02.png", bytes);
    const CliResult damaged = RunCli(
        {(dir / "scene.json").string(), "-o", (dir / "kept" / "f_#.png").string(), "--quiet"},
        dir.path());
    EXPECT_EQ(damaged.exitCode, 2);
    EXPECT_NE(damaged.err.find("the 2 frames before it are written and kept"), std::string::npos)
        << damaged.err;
    EXPECT_TRUE(fs::exists(dir / "kept" / "f_1.png"));
}

// CORVANE_PIXEL_LOOP forces one pixel loop on every render of the process,
// the module's included: each gives the frame the processor's own choice
// gives, in each depth (floats reach the AVX2 loop only this way).
TEST(SceneRender, EveryForcedPixelLoopGivesTheSameFrame) {
    TempFolder dir;
    WriteFile(dir / "scene.json", R"({
  "layer": {"pattern": "ramp", "width": 120, "height": 70},
  "masks": {"Box": {"vertices": [[10, 8], [100, 12], [96, 60], [14, 55]]}},
  "controls": {
    "Quality": "Normal",
    "Region 1 Mask": "Box",
    "Region 1 Position": [7.3, -4.6],
    "Region 1 Rotation": 9,
    "Region 1 Scale": 93,
    "Region 1 Opacity": 80
  }
})");
    const auto render = [&](const char* loop, const std::string& depth, const std::string& name) {
        if (loop != nullptr) {
            setenv("CORVANE_PIXEL_LOOP", loop, 1);
        } else {
            unsetenv("CORVANE_PIXEL_LOOP");
        }
        const CliResult run = RunCli({(dir / "scene.json").string(), "-o", (dir / name).string(),
                                      "--depth", depth, "--quiet"},
                                     dir.path());
        unsetenv("CORVANE_PIXEL_LOOP");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return ReadImage(dir / name);
    };
    for (const std::string depth : {"8", "16", "32"}) {
        const std::string ext = depth == "32" ? ".exr" : ".png";
        const Image chosen = render(nullptr, depth, "chosen" + ext);
        for (const char* loop : {"portable", "avx2", "avx512", "unknown"}) {
            SCOPED_TRACE(depth + " bits, " + loop);
            EXPECT_EQ(FirstDifference(render(loop, depth, std::string(loop) + ext), chosen), "");
        }
    }
}

// The ends of a point's range are in it: the host's 16.16 points hold them.
TEST(SceneRender, PointsAtTheEndsOfTheirRangeAreAccepted) {
    TempFolder dir;
    WriteFile(dir / "scene.json", R"({
  "layer": {"pattern": "ramp", "width": 16, "height": 8},
  "masks": {"Box": {"vertices": [[2, 2], [10, 2], [10, 6], [2, 6]]}},
  "controls": {"Region 1 Mask": "Box", "Region 1 Position": [32767, -32767]}
})");
    const CliResult run = RunCli(
        {(dir / "scene.json").string(), "-o", (dir / "f.png").string(), "--quiet"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "f.png"));
}

// An output that is a link to a file writes that file; the link stays.
TEST(SceneRender, AnOutputThatIsALinkWritesItsFile) {
    TempFolder dir;
    WriteImageAtomically(dir / "layer.png", MakeLayer(Depth::k8));
    WriteFile(dir / "scene.json", R"({"layer": "layer.png"})");
    fs::create_directories(dir / "renders");
    WriteFile(dir / "renders" / "v1.png", "an earlier render");
    fs::create_symlink("renders/v1.png", dir / "latest.png");
    const CliResult run =
        RunCli({(dir / "scene.json").string(), "-o", (dir / "latest.png").string(), "--quiet"},
               dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir / "latest.png"));
    EXPECT_EQ(FirstDifference(ReadImage(dir / "renders" / "v1.png"), MakeLayer(Depth::k8)), "");
}

// An OpenEXR file with the given float channels, each pixel's value
// (x + 1) / 32 + k / 4 in the k-th channel.
void WriteExrWithChannels(const fs::path& path, const std::vector<std::string>& names) {
    constexpr int kWidth = 6, kHeight = 4;
    Imf::Header header(kWidth, kHeight);
    for (const auto& name : names) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    std::vector<float> values(names.size() * kWidth * kHeight);
    Imf::FrameBuffer buffer;
    for (std::size_t k = 0; k < names.size(); ++k) {
        float* plane = &values[k * kWidth * kHeight];
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) plane[y * kWidth + x] = (x + 1) / 32.0f + k / 4.0f;
        }
        buffer.insert(names[k], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(plane),
                                           sizeof(float), sizeof(float) * kWidth));
    }
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(buffer);
    file.writePixels(kHeight);
}

// Channels are found as the field's tools find them: in any case, and within
// one layer; a file with no picture in it, or with several, is refused
// naming what it holds (they used to render opaque black).
TEST(SceneRender, OpenExrChannelsAreFoundByTheirNames) {
    TempFolder dir;
    const struct {
        const char* name;
        std::vector<std::string> channels;
        const char* refused;  // nullptr when it renders
        float red, alpha;     // at (2, 0), when it renders
    } cases[] = {
        {"Capitals", {"A", "B", "G", "R"}, nullptr, 3 / 32.0f + 0.75f, 3 / 32.0f},
        {"SmallLetters", {"b", "g", "r"}, nullptr, 3 / 32.0f + 0.5f, 1.0f},
        {"InALayer",
         {"left.A", "left.B", "left.G", "left.R"},
         nullptr,
         3 / 32.0f + 0.75f,
         3 / 32.0f},
        {"Luminance", {"Y"}, nullptr, 3 / 32.0f, 1.0f},
        {"NoPicture", {"Z", "depth.Z"}, "no red, green, blue, luminance or alpha channel", 0, 0},
        {"TwoLayers",
         {"left.R", "right.R"},
         "several layers of colour (\"left\", \"right\")",
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string layer = std::string(c.name) + ".exr";
        WriteExrWithChannels(dir / layer, c.channels);
        WriteFile(dir / "scene.json", R"({"layer": ")" + layer + "\"}");
        const fs::path out = dir / (std::string(c.name) + "_out.exr");
        const CliResult run =
            RunCli({(dir / "scene.json").string(), "-o", out.string(), "--quiet"}, dir.path());
        if (c.refused != nullptr) {
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find(c.refused), std::string::npos) << run.err;
            continue;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Image got = ReadImage(out);
        EXPECT_EQ(got.At(2, 0)[0], c.red);
        EXPECT_EQ(got.At(2, 0)[3], c.alpha);
    }
}

// The jobs a run takes fit the memory budget: fewer of them when the user
// did not choose how many, a refusal naming what fits when they did.
TEST(SceneRender, JobsFitTheMemoryBudget) {
    TempFolder dir;
    WriteFile(dir / "scene.json", R"({"layer": {"pattern": "ramp", "width": 256, "height": 256},
                                      "frames": {"first": 0, "last": 3}})");
    // A 256 x 256 frame at 8 bits is 256 KiB: the layer and one frame being
    // rendered fit in 700K, two do not.
    const std::vector<std::string> base = {(dir / "scene.json").string(),
                                           "-o",
                                           (dir / "f_#.png").string(),
                                           "--max-memory",
                                           "700K",
                                           "--depth",
                                           "8",
                                           "--quiet"};
    const CliResult chosen = RunCli(base, dir.path());
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_TRUE(fs::exists(dir / "f_3.png"));
    std::vector<std::string> two = base;
    two.insert(two.end(), {"--jobs", "2"});
    const CliResult refused = RunCli(two, dir.path());
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("2 frames rendered at once"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--jobs 1 fits"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace corvane::cli
