// The renderer's own pieces that are easy to get subtly wrong: the 16-bit
// scale change, frame lists and names, and how control names resolve.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "Controls.h"
#include "Errors.h"
#include "Frames.h"
#include "Image.h"
#include "ImageIO.h"

namespace corvane::cli {
namespace {

// A PNG step is about half a host step (65535 / 32768 is just under 2), so the rounding error of
// at most 0.5 PNG steps is about a quarter of a host step and rounding back lands on the same host
// value.
TEST(Png16, EveryHostValueSurvivesAPngAndTheEndsMeet) {
    for (std::uint32_t host = 0; host <= 32768; ++host) {
        const auto png = HostToPng16(static_cast<std::uint16_t>(host));
        ASSERT_EQ(PngToHost16(png), host) << "host " << host << " -> png " << png;
        // Rounded to nearest: within half a step of the exact value.
        ASSERT_LE(std::abs(png - host * 65535.0 / 32768.0), 0.5) << host;
    }
    // The other direction cannot be one to one, as 65536 PNG values share 32769 host values, so
    // only the ends and the rounding are pinned here.
    EXPECT_EQ(PngToHost16(65535), 32768);
    EXPECT_EQ(PngToHost16(0), 0);
    EXPECT_EQ(PngToHost16(32767), 16384);  // 16383.75 rounds up
    EXPECT_EQ(PngToHost16(3), 2);          // 1.50002 rounds up
}

TEST(DepthConversion, RoundsClampsAndKeepsFloatRange) {
    Image f(4, 1, Depth::kFloat);
    // Four RGBA pixels laid end to end; the indices below count floats, so 8 is the red of the
    // third pixel.
    const float in[16] = {
        0.5f, 1.0f, -0.25f, 2.5f, 0.25f / 255.0f, 0.75f / 255.0f, 0, 1, std::nanf(""), 0, 0, 0,
        0,    0,    0,      0};
    std::copy(std::begin(in), std::end(in), f.rgba.begin());
    const Image e = ConvertDepth(f, Depth::k8);
    EXPECT_EQ(e.rgba[0], 128.0f);  // 127.5 rounds up
    EXPECT_EQ(e.rgba[1], 255.0f);
    EXPECT_EQ(e.rgba[2], 0.0f);    // clamped
    EXPECT_EQ(e.rgba[3], 255.0f);  // clamped
    // 0.25 and 0.75 of an 8-bit step go to 0 and 1: cutting off the fraction would give 0 for
    // both.
    EXPECT_EQ(e.rgba[4], 0.0f);
    EXPECT_EQ(e.rgba[5], 1.0f);
    EXPECT_EQ(e.rgba[8], 0.0f);  // NaN
    // Starts from the 8-bit result, not the floats, so the first value is 128 * 32768 / 255 =
    // 16448.25, rounded to 16448, where 0.5 itself would give 16384.
    const Image s = ConvertDepth(e, Depth::k16);
    EXPECT_EQ(s.rgba[1], 32768.0f);
    EXPECT_EQ(s.rgba[0], std::round(128.0f * 32768.0f / 255.0f));
    EXPECT_EQ(ConvertDepth(f, Depth::kFloat).rgba[3], 2.5f);
}

TEST(FrameList, ParsesSinglesRangesAndLists) {
    EXPECT_EQ(ParseFrameList("7", 0, 10), (std::vector<int>{7}));
    EXPECT_EQ(ParseFrameList("0-3", 0, 10), (std::vector<int>{0, 1, 2, 3}));
    // The result is in ascending order whatever the order of the list, and 11, already inside
    // 10-12, appears once.
    EXPECT_EQ(ParseFrameList("10-12,0,5,11", 0, 20), (std::vector<int>{0, 5, 10, 11, 12}));
    // Overlapping, touching and repeated ranges merge.
    EXPECT_EQ(ParseFrameList("4-6,1-2,3,5-8,0-1,8", 0, 20),
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ParseFrameList("2-3,9,2-3", 0, 20), (std::vector<int>{2, 3, 9}));
    // The scene's range is wide here so that entries such as "3-1" and "1,,2" fail for their form,
    // not for lying outside it.
    for (const char* bad : {"", "a", "1-", "-1", "3-1", "1,,2", "1.5", "99999999", "0x10", " 1"}) {
        EXPECT_THROW(ParseFrameList(bad, 0, 1000000), InputError) << bad;
    }
}

// Outside the scene's frames, the first frame that is out is named.
TEST(FrameList, NamesTheFirstFrameOutsideTheScene) {
    // Gives the error's text, or "accepted" when nothing is thrown, so both outcomes can be
    // compared as strings.
    const auto message = [](const char* list) {
        try {
            ParseFrameList(list, 2, 5);
        } catch (const InputError& e) {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    EXPECT_NE(message("3-9").find("frame 6 is outside the scene's frames 2-5"), std::string::npos);
    EXPECT_NE(message("0-4").find("frame 0 is outside"), std::string::npos);
    EXPECT_NE(message("7-9").find("frame 7 is outside"), std::string::npos);
    // Also outside 2-5, but the fixed upper limit is what the message must name.
    EXPECT_NE(message("2000000").find("beyond 1000000"), std::string::npos);
    EXPECT_EQ(message("2-5,3"), "accepted");
}

// A write that finds the disk full says so, in either format.
TEST(WriteErrors, AFullDiskIsNamed) {
    const Image image(64, 64, Depth::k8);
    for (const FileFormat format : {FileFormat::kPng, FileFormat::kExr}) {
        // On Linux this device opens normally and fails each write with ENOSPC, so the error comes
        // up through the image writer itself.
        const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        try {
            WriteImageToFile(fd, "/dev/full", format, image);
            // ADD_FAILURE records the failure without leaving the test, so the descriptor is still
            // closed below.
            ADD_FAILURE() << "a write to /dev/full succeeded";
        } catch (const RenderError& e) {
            EXPECT_NE(std::string(e.what()).find("no space left on the device"), std::string::npos)
                << e.what();
        }
        ::close(fd);
    }
}

TEST(FrameName, LastRunOfHashesIsTheFrameNumber) {
    EXPECT_EQ(FrameFileName("out/frame_####.png", 7), "out/frame_0007.png");
    // The run of hashes sets a minimum width: a longer number is written whole, not cut.
    EXPECT_EQ(FrameFileName("out/f#.png", 123), "out/f123.png");
    EXPECT_EQ(FrameFileName("out/#_##.exr", 3), "out/#_03.exr");
    EXPECT_EQ(FrameFileName("dir#/still.png", 3), "dir#/still.png");
    EXPECT_FALSE(HasFrameNumber("dir#/still.png"));
}

// A panel like the effect's: a popup, two groups sharing a checkbox name,
// and a hidden slider.
class Catalog : public ::testing::Test {
  protected:
    // The order of the calls fixes the indices the test expects: layer 0, popup 1, Region 1 at 2
    // to 5, Region 2 at 6 to 9 (checkbox 7, slider 8), hidden slider 10.
    void SetUp() override {
        Add(PF_Param_LAYER, "");
        Add(PF_Param_POPUP, "Composite Mode").u.pd.u.namesptr = "Over Original|Regions Only";
        for (const char* group : {"Region 1", "Region 2"}) {
            Add(PF_Param_GROUP_START, group);
            Add(PF_Param_CHECKBOX, "Link Scale X/Y");
            // The reference points into defs_ and may dangle after the next Add, so the limits are
            // set before the group is closed.
            PF_ParamDef& scale = Add(PF_Param_FLOAT_SLIDER, std::string(group) + " Scale");
            scale.u.fs_d.valid_min = 0;
            scale.u.fs_d.valid_max = 400;
            Add(PF_Param_GROUP_END, "");
        }
        Add(PF_Param_FLOAT_SLIDER, "Region 1 Scale Cache").ui_flags =
            hostsim::values::kPuiInvisible;
    }
    PF_ParamDef& Add(PF_ParamType type, const std::string& name) {
        PF_ParamDef def{};
        def.param_type = type;
        // Copies at most one byte less than the field holds; the zeroed def supplies the
        // terminator for a name that fills it.
        std::strncpy(def.name, name.c_str(), sizeof def.name - 1);
        defs_.push_back(def);
        return defs_.back();
    }
    std::vector<PF_ParamDef> defs_;
};

TEST_F(Catalog, SharedNamesNeedTheirGroupAndHiddenOnesAreNotControls) {
    const ControlCatalog catalog(defs_);
    EXPECT_EQ(catalog.Find("Composite Mode", "x").index, 1);
    EXPECT_EQ(catalog.Find("Region 2/Link Scale X/Y", "x").index, 7);
    // A name used in one group only resolves with or without its group, to the same index.
    EXPECT_EQ(catalog.Find("Region 2 Scale", "x").index, 8);
    EXPECT_EQ(catalog.Find("Region 2/Region 2 Scale", "x").index, 8);
    // The first control is the popup at index 1: the unnamed layer before it is not listed.
    EXPECT_EQ(catalog.Controls().front().choices,
              (std::vector<std::string>{"Over Original", "Regions Only"}));
    try {
        catalog.Find("Link Scale X/Y", "here");
        ADD_FAILURE() << "a shared name must not resolve";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("\"Region 1/Link Scale X/Y\""), std::string::npos)
            << e.what();
    }
    // The name is exact and unique, so it is refused only for being hidden.
    EXPECT_THROW(catalog.Find("Region 1 Scale Cache", "x"), InputError);
    // Wrong case and a missing last letter still lead to the nearest name, ahead of "Region 1
    // Scale", which differs in one more character.
    EXPECT_EQ(catalog.Closest("region 2 scal", 1), (std::vector<std::string>{"Region 2 Scale"}));
}

}  // namespace
}  // namespace corvane::cli
