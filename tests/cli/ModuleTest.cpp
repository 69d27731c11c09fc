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

}  // namespace
}  // namespace corvane::cli
