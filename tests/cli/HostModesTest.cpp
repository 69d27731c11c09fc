// corvane-render playing the host's other ways: Premiere Pro, field renders,
// and masks the host applies before the effect.
#include <gtest/gtest.h>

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

// A 24 x 16 opaque layer with a box (4, 4)-(12, 10) moved 8 right and 3 down.
constexpr const char* kScene = R"({
  "layer": "layer.png",
  "masks": {"Box": {"vertices": [[4, 4], [12, 4], [12, 10], [4, 10]]%MODE%}},
  "controls": {
    "Region 1 Mask": "Box",
    "Region 1 Position": [8, 3]
  }
})";

// An empty `mode` leaves the "mode" key out altogether, while "add" puts `, "mode": "add"` right
// after the vertices, so the mask object stays valid JSON either way.
std::string Scene(const std::string& mode) {
    std::string text = kScene;
    // The 6 is the length of "%MODE%". It must change with the placeholder, or stray characters
    // end up in the JSON.
    text.replace(text.find("%MODE%"), 6, mode.empty() ? "" : ", \"mode\": \"" + mode + "\"");
    return text;
}

// Each colour channel follows its own pattern, so a shifted pixel shows up as a wrong colour.
// Pixel (4, 4) is (72, 128, 88); moved 8 right and 3 down it lands on (12, 7), whose own colour is
// (181, 239, 0). The moduli keep the values within the 8-bit range.
Image Layer() {
    Image image(24, 16, Depth::k8);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            float* p = image.At(x, y);
            p[0] = static_cast<float>((x * 11 + y * 7) % 251);
            p[1] = static_cast<float>((x * 3 + y * 29) % 241);
            p[2] = static_cast<float>((x * 17 + y * 5) % 239);
            p[3] = 255;
        }
    }
    return image;
}

class HostModes : public ::testing::Test {
  protected:
    // The scene names its layer as plain "layer.png", so the image is written beside scene.json
    // before a test body runs.
    void SetUp() override { WriteImageAtomically(dir_ / "layer.png", Layer()); }

    // Renders frame 0 of the scene with `extra`; the exit code must be `code`.
    CliResult Run(const std::string& scene, const std::vector<std::string>& extra,
                  const std::string& out = "out.png") {
        // Each call overwrites scene.json, so one test can render several scenes. Renders that are
        // compared afterwards need different `out` names.
        WriteFile(dir_ / "scene.json", scene);
        std::vector<std::string> args = {(dir_ / "scene.json").string(), "-o",
                                         (dir_ / out).string(), "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCli(args, dir_.path());
    }
    Image Read(const std::string& name) { return ReadImage(dir_ / name); }

    TempFolder dir_;
};

// The sizes are compared as well because equal buffers don't prove equal shapes: 24 x 16 and 16 x
// 24 both hold 384 pixels. Values must match exactly, with no tolerance.
bool SamePixels(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

TEST_F(HostModes, PremiereRendersTheLegacyPathInEightBit) {
    ASSERT_EQ(Run(Scene(""), {"--path", "legacy"}, "ae.png").exitCode, 0);
    const CliResult premiere = Run(Scene(""), {"--host", "premiere"}, "pr.png");
    ASSERT_EQ(premiere.exitCode, 0) << premiere.err;
    EXPECT_TRUE(SamePixels(Read("pr.png"), Read("ae.png")));
}

// Compares each field render with a full-frame render of the same scene.
TEST_F(HostModes, FieldRenderKeepsTheLinesOfItsField) {
    ASSERT_EQ(Run(Scene(""), {}, "frame.png").exitCode, 0);
    for (const std::string field : {"upper", "lower"}) {
        SCOPED_TRACE(field);
        ASSERT_EQ(Run(Scene(""), {"--field", field}, field + ".png").exitCode, 0);
        const Image full = Read("frame.png"), part = Read(field + ".png");
        // Upper covers rows 0, 2, ... 14 and lower rows 1, 3, ... 15. The rows of the other field
        // are not checked.
        for (int y = field == "upper" ? 0 : 1; y < full.height; y += 2)
            for (int x = 0; x < full.width; ++x)
                for (int c = 0; c < 4; ++c) ASSERT_EQ(part.At(x, y)[c], full.At(x, y)[c]);
    }
}

// The box (4, 4)-(12, 10) lands on (12, 7)-(20, 13). Columns 12 and 19 are its first and last, and
// row 12 is its last, already below the mask's bottom edge at 10.
TEST_F(HostModes, AnAddMaskCutsTheLayerButNotTheMovedRegion) {
    for (const char* path : {"smart", "legacy"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(Run(Scene("add"), {"--path", path}, "add.png").exitCode, 0);
        ASSERT_EQ(Run(Scene("none"), {"--path", path}, "none.png").exitCode, 0);
        const Image add = Read("add.png"), none = Read("none.png");
        // Outside the mask and the moved box the layer is gone with Add ...
        EXPECT_EQ(add.At(1, 1)[3], 0.0f);
        // With "none" the mask still defines the region but cuts nothing, so the same pixel stays
        // opaque.
        EXPECT_EQ(none.At(1, 1)[3], 255.0f);
        // ... and the moved box shows whole in both, beyond what the input held.
        for (const int x : {12, 19}) {
            for (int c = 0; c < 4; ++c) EXPECT_EQ(add.At(x, 12)[c], none.At(x, 12)[c]);
            EXPECT_EQ(add.At(x, 12)[3], 255.0f);
        }
    }
}

TEST_F(HostModes, RefusesWhatTheHostCannotDo) {
    struct Case {
        const char* what;
        std::string scene;
        std::vector<std::string> args;
        // The name matters: the "premiere float" case passes no depth and differs only by its .exr
        // ending.
        std::string output;
        // Each entry is looked for in stderr on its own, so order and the text between them are
        // free.
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"premiere smart",
         Scene(""),
         {"--host", "premiere", "--path", "smart"},
         "o.png",
         {"Premiere Pro has no smart render"}},
        {"premiere 16-bit",
         Scene(""),
         {"--host", "premiere", "--depth", "16"},
         "o.png",
         {"8-bit frames only"}},
        {"premiere float", Scene(""), {"--host", "premiere"}, "o.exr", {"8-bit frames only"}},
        {"unknown host", Scene(""), {"--host", "nuke"}, "o.png", {"--host"}},
        {"unknown field",
         Scene(""),
         {"--field", "diagonal"},
         "o.png",
         {"--field", "upper, lower or frame"}},
        {"unknown mask mode",
         Scene("subtract"),
         {},
         "o.png",
         {"masks.Box.mode", "\"none\" or \"add\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult r = Run(c.scene, c.args, c.output);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        for (const std::string& w : c.words) EXPECT_NE(r.err.find(w), std::string::npos) << r.err;
        // A refusal must come before any output is written. Cases share the folder and mostly
        // "o.png", so a file left by one case also fails the later ones that use its name.
        EXPECT_FALSE(fs::exists(dir_ / c.output));
    }
}

}  // namespace
}  // namespace corvane::cli
