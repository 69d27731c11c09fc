// The built-in demo renders every mode and depth and a contact sheet.
#include <gtest/gtest.h>

#include "CliRun.h"
#include "Image.h"
#include "ImageIO.h"

namespace corvane::cli {
namespace {

using testing::CliResult;
using testing::RunCli;
using testing::TempFolder;

TEST(Demo, WritesEveryModeAndDepthAndAContactSheet) {
    TempFolder dir;
    const auto out = dir / "demo";
    const CliResult run =
        RunCli({"--demo", "-o", out.string(), "--frames", "0,11", "--jobs", "1", "--thumb", "40"},
               dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find((out / "contact-sheet.png").string()), std::string::npos) << run.out;
    for (const char* mode : {"over-original", "cut-original-region", "regions-only"}) {
        for (const char* depth : {"8bit_0000.png", "16bit_0011.png", "float_0011.exr"}) {
            const auto file = out / (std::string(mode) + "-" + depth);
            EXPECT_TRUE(std::filesystem::exists(file)) << file;
        }
    }
    // The regions move: the last frame differs from the first.
    const Image first = ReadImage(out / "over-original-8bit_0000.png");
    const Image last = ReadImage(out / "over-original-8bit_0011.png");
    EXPECT_NE(first.rgba, last.rgba);
    // "Regions Only" leaves the area outside the regions transparent.
    EXPECT_EQ(ReadImage(out / "regions-only-8bit_0000.png").At(0, 0)[3], 0.0f);
    // Nine rows of two 40-pixel frames, plus labels and frame numbers.
    const Image sheet = ReadImage(out / "contact-sheet.png");
    EXPECT_GT(sheet.width, 2 * 40);
    EXPECT_GT(sheet.height, 9 * 22);
}

}  // namespace
}  // namespace corvane::cli
