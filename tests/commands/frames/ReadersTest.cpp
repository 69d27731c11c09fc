// Reading a region's settings on the legacy and the smart path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "DirectEffect.h"
#include "params/RegionSettingsReaders.h"

namespace frames {
namespace {

using corvane::RegionSettings;
using hostsim::Call;
using hostsim::Fault;

// Both the writes through SetRegion and the reads through MapOf use this one region, so a test has
// to pass it in its RegionControls or the readers will look at parameters it never set.
constexpr int kRegion = 4;

std::string Show(const RegionSettings& s) {
    std::ostringstream os;
    // Seventeen significant digits tell any two different doubles apart, so a mismatch in the last
    // bit still shows in the failure text.
    os.precision(17);
    os << "{enabled " << s.enabled << ", mask " << s.maskId << ", position (" << s.positionX << ", "
       << s.positionY << "), anchor (" << s.anchorX << ", " << s.anchorY << "), scale (" << s.scaleX
       << ", " << s.scaleY << "), rotation " << s.rotation << ", opacity " << s.opacity << "}";
    return os.str();
}

// Exact comparison: every conversion is a single division or product.
::testing::AssertionResult Same(const RegionSettings& a, const RegionSettings& b) {
    // A NaN in either record makes the two unequal, because NaN compares unequal even to itself; a
    // conversion that let NaN through would therefore fail.
    const bool same = a.enabled == b.enabled && a.maskId == b.maskId &&
                      a.positionX == b.positionX && a.positionY == b.positionY &&
                      a.anchorX == b.anchorX && a.anchorY == b.anchorY && a.scaleX == b.scaleX &&
                      a.scaleY == b.scaleY && a.rotation == b.rotation && a.opacity == b.opacity;
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Show(a) << "\n  expected " << Show(b);
}

// Runs the two readers inside real host commands, since they need the PF_InData that a command
// receives. Each helper hands Run a callback that stores the settings in a local captured by
// reference, so a test can compare plain values after the command has ended.
class ReadersTest : public DirectTest {
  protected:
    void SetUp() override {
        DirectTest::SetUp();
        mask_ = host_->AddMask("m", Rect(0, 0, 4, 4));
    }

    // Uses the render command because the legacy reader takes the parameter array as well as the
    // input data. The record starts zeroed, so a callback that never ran would show up as a
    // disabled region with scale 0.
    RegionSettings ReadLegacy(A_long time = 0) {
        RegionSettings s{};
        Run(PF_Cmd_RENDER, time, [&](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef** params) {
            s = corvane::GetRegionSettings(in, params, MapOf(kRegion));
        });
        return s;
    }
    // The pre-render callback ignores the parameter array, so the values can only come from
    // checkouts made through the input data.
    RegionSettings ReadSmart(A_long time = 0) {
        RegionSettings s{};
        Run(PF_Cmd_SMART_PRE_RENDER, time, [&](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**) {
            s = corvane::CheckoutRegionSettings(in, MapOf(kRegion));
        });
        return s;
    }

    PF_PathID mask_ = 0;
};

// Percentages become factors (150 gives 1.5) and degrees become radians. Opacity is also held to
// 0..1: 250 gives 1, while -20 and NaN both give 0.
TEST_F(ReadersTest, ValuesAreConverted) {
    struct Row {
        const char* what;
        RegionControls controls;
        RegionSettings expected;
    };
    // Expected values follow the order enabled, mask, position, anchor, scale, rotation, opacity.
    // The mask stays 0 in the table because its id exists only once SetUp has added the mask.
    const Row rows[] = {
        {"linked scale ignores X and Y",
         {.link = true, .scale = 150, .scaleX = 50, .scaleY = 200},
         {true, 0, 0, 0, 0, 0, 1.5, 1.5, 0, 1}},
        {"unlinked scale",
         {.link = false, .scale = 150, .scaleX = 50, .scaleY = 200},
         {true, 0, 0, 0, 0, 0, 0.5, 2.0, 0, 1}},
        {"rotation 180", {.rotation = 180}, {true, 0, 0, 0, 0, 0, 1, 1, std::numbers::pi, 1}},
        {"rotation -90",
         {.rotation = -90},
         {true, 0, 0, 0, 0, 0, 1, 1, -90 * std::numbers::pi / 180, 1}},
        {"opacity 37", {.opacity = 37}, {true, 0, 0, 0, 0, 0, 1, 1, 0, 37 / 100.0}},
        {"opacity above 100", {.opacity = 250}, {true, 0, 0, 0, 0, 0, 1, 1, 0, 1}},
        {"negative opacity", {.opacity = -20}, {true, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        {"opacity NaN draws nothing",
         {.opacity = std::numeric_limits<double>::quiet_NaN()},
         {true, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        {"points in 16.16",
         {.positionX = 10.5, .positionY = -10.5, .anchorX = -1, .anchorY = 1.5},
         {true, 0, 10.5, -10.5, -1, 1.5, 1, 1, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RegionControls c = row.controls;
        c.region = kRegion;
        c.mask = mask_;
        SetRegion(*host_, c);
        RegionSettings expected = row.expected;
        expected.maskId = mask_;
        EXPECT_TRUE(Same(ReadLegacy(), expected)) << "legacy";
        EXPECT_TRUE(Same(ReadSmart(), expected)) << "smart";
    }
    // 688128 in 16.16 is 10.5 pixels.
    host_->SetValue(MapOf(kRegion).positionParam, ParamValue::PointFixed(688128, -688128));
    // Both numbers are exact in binary, so equality needs no tolerance. One path is checked on X
    // and the other on the negative Y, which also covers the sign.
    EXPECT_EQ(ReadLegacy().positionX, 10.5);
    EXPECT_EQ(ReadSmart().positionY, -10.5);
}

TEST_F(ReadersTest, DisabledRegion) {
    RegionControls c{.region = kRegion, .mask = mask_, .enabled = false, .positionX = 3};
    c.link = false;
    c.scaleX = 50;
    c.rotation = 90;
    SetRegion(*host_, c);
    // The legacy record carries the real values; the smart one is neutral
    // and nothing past the checkbox is read.
    const RegionSettings legacy = ReadLegacy();
    // Only scale X was changed, so Y keeps its default factor of 1 beside 0.5.
    EXPECT_TRUE(Same(legacy, {false, mask_, 3, 0, 0, 0, 0.5, 1, 90 * std::numbers::pi / 180, 1}));
    // Without this the checkouts made by the legacy read above would be counted as well.
    host_->ClearLog();
    EXPECT_TRUE(Same(ReadSmart(), corvane::NeutralRegionSettings()));
    EXPECT_EQ(host_->CallCount(Call::CheckoutParam), 1);
}

TEST_F(ReadersTest, MaskComesFromTheArrayOnlyOnTheLegacyPath) {
    SetRegion(*host_, {.region = kRegion, .mask = mask_});
    host_->ClearLog();
    EXPECT_EQ(ReadLegacy().maskId, mask_);
    // The legacy reader may check out other parameters, but the mask's index must not be among
    // them.
    for (const auto& call : host_->Calls(Call::CheckoutParam))
        EXPECT_NE(call.index, MapOf(kRegion).maskParam);
    EXPECT_EQ(ReadSmart().maskId, mask_);
    // The fault names only the mask's parameter, so the region stays enabled and just its mask id
    // falls to 0.
    host_->InjectFault(Fault{.call = Call::CheckoutParam, .index = MapOf(kRegion).maskParam});
    EXPECT_EQ(ReadSmart().maskId, 0u);
}

// The keyframes run from frame 0 to frame 4. Frame 2 is halfway, so 0..180 degrees gives 90; at
// frame 3 opacity has gone from 100 to 25, read as 0.25.
TEST_F(ReadersTest, ValuesAreReadAtTheCommandTime) {
    SetRegion(*host_, {.region = kRegion, .mask = mask_});
    const auto& m = MapOf(kRegion);
    host_->SetKeyframe(m.rotationParam, host_->FrameTime(0), ParamValue::Float(0));
    host_->SetKeyframe(m.rotationParam, host_->FrameTime(4), ParamValue::Float(180));
    host_->SetKeyframe(m.opacityParam, host_->FrameTime(0), ParamValue::Float(100));
    host_->SetKeyframe(m.opacityParam, host_->FrameTime(4), ParamValue::Float(0));
    const double expectedRotation = 90 * std::numbers::pi / 180;
    EXPECT_EQ(ReadLegacy(host_->FrameTime(2)).rotation, expectedRotation);
    EXPECT_EQ(ReadSmart(host_->FrameTime(2)).rotation, expectedRotation);
    EXPECT_EQ(ReadSmart(host_->FrameTime(3)).opacity, 0.25);
}

TEST_F(ReadersTest, RefusedCheckouts) {
    const auto& m = MapOf(kRegion);
    RegionControls c{.region = kRegion, .mask = mask_, .positionX = 7, .anchorY = 2};
    c.link = false;
    c.scale = 150;
    c.scaleX = 50;
    c.scaleY = 300;
    c.rotation = 45;
    c.opacity = 60;
    SetRegion(*host_, c);
    // The uniform scale of 150 is absent here because the link is off; it surfaces only when the
    // link checkbox itself is refused.
    const RegionSettings asSet{true, mask_, 7, 0, 0, 2, 0.5, 3, 45 * std::numbers::pi / 180, 0.6};

    // Legacy: every refusal falls back to the array, which holds the same values.
    host_->InjectFault(Fault{.call = Call::CheckoutParam});
    // A fault without an index refuses the checkout of any parameter, so these values can only
    // have come from the array.
    EXPECT_TRUE(Same(ReadLegacy(), asSet));
    // Smart: everything refused reads as a disabled region.
    EXPECT_TRUE(Same(ReadSmart(), corvane::NeutralRegionSettings()));
    EXPECT_EQ(host_->Ledger().paramsOut, 0);
    host_->ClearFaults();

    struct Row {
        const char* what;
        PF_ParamIndex refused;
        RegionSettings expected;
    };
    // Each row is the record as set with one control replaced by its fallback: scale 1, rotation
    // 0, opacity 1, position (0, 0) or mask 0. A refused link counts as linked, so both axes take
    // 1.5.
    const Row rows[] = {
        {"link: the uniform scale for both",
         m.linkScaleParam,
         {true, mask_, 7, 0, 0, 2, 1.5, 1.5, asSet.rotation, 0.6}},
        {"scale Y", m.scaleYParam, {true, mask_, 7, 0, 0, 2, 0.5, 1, asSet.rotation, 0.6}},
        {"rotation", m.rotationParam, {true, mask_, 7, 0, 0, 2, 0.5, 3, 0, 0.6}},
        {"opacity", m.opacityParam, {true, mask_, 7, 0, 0, 2, 0.5, 3, asSet.rotation, 1}},
        {"position", m.positionParam, {true, mask_, 0, 0, 0, 2, 0.5, 3, asSet.rotation, 0.6}},
        {"mask", m.maskParam, {true, 0, 7, 0, 0, 2, 0.5, 3, asSet.rotation, 0.6}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        host_->InjectFault(Fault{.call = Call::CheckoutParam, .index = row.refused});
        EXPECT_TRUE(Same(ReadSmart(), row.expected));
        // The same fault is still active here, and the legacy result must not move.
        EXPECT_TRUE(Same(ReadLegacy(), asSet));
        // Faults would otherwise pile up, and a later row would see more than one refusal.
        host_->ClearFaults();
    }
}

}  // namespace
}  // namespace frames
