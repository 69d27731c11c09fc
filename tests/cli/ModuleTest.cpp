// Loading the effect module named on the command line or in $CORVANE_MODULE.
#include <elf.h>
#include <gtest/gtest.h>
#include <hostsim/hostsim.h>
#include <link.h>

#include <cstddef>
#include <cstring>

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

// A module whose tables are damaged is refused before the system loader
// trusts them (a string table elsewhere used to end in SIGSEGV there).
TEST(Module, ADamagedModuleIsRefusedWithOneClearLine) {
    TempFolder dir;
    const std::string whole = ReadFile(hostsim::DefaultModulePath());
    WriteFile(dir / "scene.json", kScene);
    ElfW(Ehdr) header{};
    std::memcpy(&header, whole.data(), sizeof header);
    // The offset of the value of the dynamic entry with `tag`.
    const auto dynamicValue = [&](ElfW(Sxword) tag) -> std::size_t {
        for (int i = 0; i < header.e_phnum; ++i) {
            ElfW(Phdr) segment{};
            std::memcpy(&segment, whole.data() + header.e_phoff + i * header.e_phentsize,
                        sizeof segment);
            if (segment.p_type != PT_DYNAMIC) continue;
            for (std::size_t at = segment.p_offset; at < segment.p_offset + segment.p_filesz;
                 at += sizeof(ElfW(Dyn))) {
                ElfW(Dyn) entry{};
                std::memcpy(&entry, whole.data() + at, sizeof entry);
                if (entry.d_tag == tag) return at + offsetof(ElfW(Dyn), d_un);
            }
        }
        ADD_FAILURE() << "no dynamic entry " << tag;
        return 0;
    };
    const auto put64 = [](std::string bytes, std::size_t at, std::uint64_t value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* said;
    } cases[] = {
        {"StringTableElsewhere", put64(whole, dynamicValue(DT_STRTAB), 0x7fff00000000),
         "dynamic section points outside the module"},
        {"StringTableTooLong", put64(whole, dynamicValue(DT_STRSZ), 0x7fff00000000),
         "dynamic section points outside the module"},
        {"SectionTableOutside", put64(whole, offsetof(ElfW(Ehdr), e_shoff), whole.size()),
         "section table lies outside the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path module = dir / (std::string(c.name) + ".so");
        WriteFile(module, c.bytes);
        const CliResult run = RunCli(
            {(dir / "scene.json").string(), "-o", (dir / "f.png").string(), "--module", module},
            dir.path());
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(Count(run.err, "\n"), 1u) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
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
    // The demo checks the same way, and writes nothing.
    const CliResult demo = RunCli({"--demo", "-o", (dir / "demo").string(), "--check"}, dir.path());
    EXPECT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_NE(demo.out.find("built-in demo scene: OK"), std::string::npos) << demo.out;
    EXPECT_FALSE(fs::exists(dir / "demo")) << "--demo --check rendered";
}

}  // namespace
}  // namespace corvane::cli
