// Ctrl-C or SIGTERM in the middle of a render: no new frame starts, no
// temporary file is left behind, and the exit code says which signal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "CliRun.h"
#include "Image.h"
#include "ImageIO.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliProcess;
using testing::CliResult;
using testing::TempFolder;
using testing::WriteFile;

constexpr const char* kLongScene = R"({
  "layer": {"pattern": "demo", "width": 1280, "height": 720},
  "frames": {"first": 0, "last": 400},
  "masks": {"A": {"vertices": [[100, 100], [900, 120], [800, 600], [80, 500]]}},
  "controls": {
    "Region 1 Mask": "A",
    "Region 1 Rotation": {"keyframes": [{"frame": 0, "value": 0}, {"frame": 400, "value": 90}]}
  }
})";

class Interrupt : public ::testing::TestWithParam<int> {};

TEST_P(Interrupt, StopsCleanlyAndSaysWhichSignal) {
    const int signal = GetParam();
    TempFolder dir;
    WriteFile(dir / "scene.json", kLongScene);
    const fs::path out = dir / "out";
    CliProcess run({(dir / "scene.json").string(), "-o", (out / "f_####.png").string(), "--jobs",
                    "2", "--quiet"},
                   dir.path());
    // Signal once frames are being written, which is when temporary files exist.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!fs::exists(out / "f_0001.png") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(fs::exists(out / "f_0001.png")) << "no frame was written";
    ASSERT_EQ(::kill(run.pid(), signal), 0);
    const CliResult result = run.Finish();

    EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
    EXPECT_NE(result.err.find(signal == SIGINT ? "SIGINT" : "SIGTERM"), std::string::npos)
        << result.err;
    std::size_t frames = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name[0], '.') << "left behind: " << name;
        // Every frame there is complete.
        EXPECT_EQ(ReadImage(entry.path()).width, 1280) << name;
        ++frames;
    }
    EXPECT_LT(frames, 401u) << "the render did not stop";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
}  // namespace corvane::cli
