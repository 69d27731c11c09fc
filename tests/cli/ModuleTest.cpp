// Loading the effect module named on the command line or in $CORVANE_MODULE.
#include <gtest/gtest.h>
#include <hostsim/hostsim.h>

#include "CliRun.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using testing::CliResult;
using testing::ReadFile;
using testing::RunCli;
using testing::TempFolder;
using testing::WriteFile;

constexpr const char* kScene = R"({"layer": {"pattern": "ramp", "width": 16, "height": 8}})";

std::size_t Count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// A bare file name is the file in the current folder, not a name for the
// system's library search.
TEST(Module, ABareNameIsTheFileInTheCurrentFolder) {
    TempFolder dir;
    const fs::path module = hostsim::DefaultModulePath();
    fs::copy_file(module, dir / "MyEffect.so");
    WriteFile(dir / "scene.json", kScene);
    const CliResult run =
        RunCli({"scene.json", "-o", "f.png", "--module", "MyEffect.so", "--quiet"}, dir.path(),
               dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir / "f.png"));
}

// The system loader maps a module's segments from the file: a cut-off file
// must be refused before it gets there (it used to end in SIGBUS).
TEST(Module, ATruncatedFileIsRefusedWithOneClearLine) {
    TempFolder dir;
    const std::string whole = ReadFile(hostsim::DefaultModulePath());
    WriteFile(dir / "scene.json", kScene);
    // The header cut, the segment table cut, segments cut (the module's
    // loaded part is larger than 64 KiB; its debugging sections come after).
    for (const std::size_t keep : {0, 40, 100, 4096, 65536}) {
        SCOPED_TRACE(keep);
        const fs::path cut = dir / ("Cut" + std::to_string(keep) + ".so");
        WriteFile(cut, whole.substr(0, keep));
        const CliResult run =
            RunCli({(dir / "scene.json").string(), "-o", (dir / "f.png").string(), "--module", cut},
                   dir.path());
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
        EXPECT_EQ(Count(run.err, cut.filename().string()), 1u) << "the path once: " << run.err;
        EXPECT_TRUE(run.err.find("truncated") != std::string::npos ||
                    run.err.find("not a module") != std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(dir / "f.png"));
    }
}

// What a user asks before rendering: the version, the controls a scene can
// set, and whether a scene would render.
TEST(Module, VersionControlsAndCheckRenderNothing) {
    TempFolder dir;
    const CliResult version = RunCli({"--version"}, dir.path());
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out.rfind("corvane-render ", 0), 0u) << version.out;

    const CliResult list = RunCli({"--list-controls"}, dir.path());
    EXPECT_EQ(list.exitCode, 0) << list.err;
    for (const char* row : {"Composite Mode", "Over Original | Cut Original Region",
                            "Region 1 Opacity", "0 to 100", "Region 2/Link Scale X/Y"}) {
        EXPECT_NE(list.out.find(row), std::string::npos) << row << " in\n" << list.out;
    }

    WriteFile(dir / "scene.json", kScene);
    const CliResult check = RunCli(
        {(dir / "scene.json").string(), "-o", (dir / "new" / "f_##.png").string(), "--check"},
        dir.path());
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find("OK"), std::string::npos) << check.out;
    EXPECT_FALSE(fs::exists(dir / "new")) << "--check made the output folder";
    // A bad output is found without rendering too.
    fs::create_directories(dir / "taken" / "f.png");
    const CliResult bad =
        RunCli({(dir / "scene.json").string(), "-o", (dir / "taken" / "f.png").string(), "--check"},
               dir.path());
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("existing folder"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace corvane::cli
