// Frames rendered on two threads at once, and on the legacy path, are the
// same files as frames rendered one at a time on the smart path.
#include <gtest/gtest.h>

#include <string>

#include "CliRun.h"

namespace corvane::cli {
namespace {

using testing::CliResult;
using testing::ReadFile;
using testing::RunCli;
using testing::TempFolder;
using testing::WriteFile;

// Sub-pixel moves, rotation, scale, opacity and an animated mask, so any
// difference between the paths or a race shows in the pixels.
constexpr const char* kScene = R"({
  "layer": {"pattern": "demo", "width": 96, "height": 64},
  "frames": {"first": 0, "last": 5},
  "masks": {
    "A": {"vertices": [[10, 8], [40, 12], [36, 40], [8, 30]]},
    "B": {"keyframes": [{"frame": 0, "vertices": [[50, 10], [80, 10], [70, 50]]},
                        {"frame": 5, "vertices": [[55, 15], [90, 20], [60, 60]]}]}
  },
  "controls": {
    "Composite Mode": "Cut Original Region",
    "Quality": "High",
    "Region 1 Mask": "A",
    "Region 1 Position": {"keyframes": [{"frame": 0, "value": [0.3, 0]},
                                        {"frame": 5, "value": [30.7, 12.25]}]},
    "Region 1 Rotation": {"keyframes": [{"frame": 0, "value": 0}, {"frame": 5, "value": 33}]},
    "Region 1 Opacity": 70,
    "Region 2 Mask": "B",
    "Region 2/Link Scale X/Y": false,
    "Region 2 Scale X": 80,
    "Region 2 Scale Y": {"keyframes": [{"frame": 0, "value": 100}, {"frame": 5, "value": 130}]},
    "Region 2 Position": [-20.5, 3]
  }
})";

TEST(ParallelAndLegacy, GiveTheSameFilesAsOneJobOnTheSmartPath) {
    TempFolder dir;
    WriteFile(dir / "scene.json", kScene);
    for (const char* ext : {".png", ".exr"}) {
        SCOPED_TRACE(ext);
        const auto render = [&](const std::string& name, const std::string& jobs,
                                const std::string& path) {
            const CliResult run = RunCli({(dir / "scene.json").string(), "-o",
                                          (dir / name / (std::string("f_##") + ext)).string(),
                                          "--jobs", jobs, "--path", path, "--quiet"},
                                         dir.path());
            EXPECT_EQ(run.exitCode, 0) << run.err;
        };
        render("serial", "1", "smart");
        render("parallel", "2", "smart");
        render("legacy", "2", "legacy");
        for (int frame = 0; frame <= 5; ++frame) {
            const std::string file = "f_0" + std::to_string(frame) + ext;
            const std::string serial = ReadFile(dir / "serial" / file);
            ASSERT_FALSE(serial.empty()) << file;
            EXPECT_TRUE(serial == ReadFile(dir / "parallel" / file)) << file;
            EXPECT_TRUE(serial == ReadFile(dir / "legacy" / file)) << file;
        }
        // The animation changes the frames, so equal files mean something.
        EXPECT_NE(ReadFile(dir / "serial" / (std::string("f_00") + ext)),
                  ReadFile(dir / "serial" / (std::string("f_05") + ext)));
    }
}

// Many short runs on several threads: a render thread that could reach the
// module before it is loaded and set up, or after it is gone, shows here
// (under AddressSanitizer and ThreadSanitizer both).
TEST(ParallelAndLegacy, ManyShortRunsOnSeveralThreads) {
    TempFolder dir;
    WriteFile(dir / "scene.json", kScene);
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        const CliResult result =
            RunCli({(dir / "scene.json").string(), "-o", (dir / "out" / "f_##.png").string(),
                    "--jobs", "4", "--quiet", "--path", run % 2 == 0 ? "smart" : "legacy"},
                   dir.path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace
}  // namespace corvane::cli
