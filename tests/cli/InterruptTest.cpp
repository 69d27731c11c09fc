// Signals in the middle of a render: no new frame starts, no temporary file
// is left behind, and the exit code says which signal ended the run. A
// second signal ends it at once, still without leaving a temporary file; a
// file-size limit fails the write instead of ending the program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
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

bool HoldsATemporaryFile(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind(".corvane-render-", 0) == 0) return true;
    }
    return false;
}

// Waits until `signal` is no longer pending for process `pid`: it has been
// taken, so another of the same kind is a second signal, not merged into it.
void WaitUntilTaken(pid_t pid, int signal) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        bool pending = false;
        while (std::getline(status, line)) {
            if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
                pending =
                    pending || ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1);
            }
        }
        if (!pending) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

struct SignalCase {
    const char* name;
    std::vector<int> signals;  // sent one right after the other
    const char* said;          // on stderr
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class Interrupt : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Interrupt, StopsWithoutLeavingATemporaryFile) {
    const SignalCase& c = GetParam();
    TempFolder dir;
    WriteFile(dir / "scene.json", kLongScene);
    const fs::path out = dir / "out";
    CliProcess run({(dir / "scene.json").string(), "-o", (out / "f_####.png").string(), "--jobs",
                    "2", "--quiet"},
                   dir.path());
    // Signal while a frame is being written, which is when temporary files exist.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!(fs::exists(out / "f_0001.png") && HoldsATemporaryFile(out)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(fs::exists(out / "f_0001.png")) << "no frame was written";
    for (const int signal : c.signals) {
        ASSERT_EQ(::kill(run.pid(), signal), 0);
        WaitUntilTaken(run.pid(), signal);
    }
    const CliResult result = run.Finish();

    EXPECT_EQ(result.exitCode, 128 + c.signals.back()) << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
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

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupt,
    ::testing::Values(SignalCase{"SIGINT", {SIGINT}, "stopped by SIGINT"},
                      SignalCase{"SIGTERM", {SIGTERM}, "stopped by SIGTERM"},
                      SignalCase{"SIGHUP", {SIGHUP}, "stopped by SIGHUP"},
                      SignalCase{"SIGINTTwice", {SIGINT, SIGINT}, "stopped at once"},
                      SignalCase{"SIGINTThenSIGTERM", {SIGINT, SIGTERM}, "stopped at once"}),
    [](const auto& info) { return std::string(info.param.name); });

// Under a file-size limit (ulimit -f) a frame's write fails with EFBIG: said
// so, exit code 2, and its temporary file removed (SIGXFSZ used to end the
// program in the middle of the file).
TEST(FileSizeLimit, IsReportedAndLeavesNothing) {
    TempFolder dir;
    WriteFile(dir / "scene.json", R"({"layer": {"pattern": "demo", "width": 640, "height": 360}})");
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // Limits are in blocks of 512 bytes: 8 KiB, less than the frame.
    const CliResult run = testing::RunCliUnder(
        "ulimit -f 16", {(dir / "scene.json").string(), "-o", (out / "f.png").string()},
        dir.path());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("file too large for the limit in force"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(out)) << "a file was left in the output folder";
}

}  // namespace
}  // namespace corvane::cli
