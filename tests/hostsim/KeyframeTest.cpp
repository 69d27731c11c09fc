// Parameter values over time: keyframes, interpolation, checkout at any time,
// and the host taking over values the module changed.
#include <gtest/gtest.h>

#include "FakeEffect.h"

namespace {

using hostsim::Host;
using hostsim::ParamValue;

// Each test gets a fresh host running the fake effect, so keys set in one can't reach another.
class Keyframes : public ::testing::Test {
  protected:
    void SetUp() override { fake::SetUp(host); }
    Host host;  // 24 fps: one frame is 100 at scale 2400
};

TEST_F(Keyframes, FloatIsLinearBetweenKeysAndConstantOutside) {
    host.SetKeyframe(fake::kAmount, 100, ParamValue::Float(10));
    host.SetKeyframe(fake::kAmount, 500, ParamValue::Float(50));
    struct Case {
        // Between the keys the value rises 40 over 400 units: at 450 it is 10 + 350 / 10 = 45.
        // Before the first key and after the last it holds that key's value.
        A_long time;
        double want;
    } cases[] = {{0, 10}, {100, 10}, {200, 20}, {300, 30}, {450, 45}, {500, 50}, {9000, 50}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(host.ValueAt(fake::kAmount, c.time).number, c.want) << "time " << c.time;
}

TEST_F(Keyframes, CheckoutAtAnotherTimeScaleSeesTheSameInstant) {
    // One second runs from 0 to 24, so the value equals the frame number and 1/24 s must read 1.0
    // at any scale.
    host.SetKeyframe(fake::kAmount, 0, ParamValue::Float(0));
    host.SetKeyframe(fake::kAmount, 2400, ParamValue::Float(24));
    // 1/24 s expressed at scale 24, at 2400 and at 48000.
    EXPECT_DOUBLE_EQ(host.DefAt(fake::kAmount, 1, 24).u.fs_d.value, 1.0);
    EXPECT_DOUBLE_EQ(host.DefAt(fake::kAmount, 100, 2400).u.fs_d.value, 1.0);
    EXPECT_DOUBLE_EQ(host.DefAt(fake::kAmount, 2000, 48000).u.fs_d.value, 1.0);
    // The definition around the value is the declared one.
    const PF_ParamDef d = host.DefAt(fake::kAmount, 1, 24);
    EXPECT_STREQ(d.name, "Amount");
    EXPECT_EQ(d.uu.id, 2);
}

TEST_F(Keyframes, PointInterpolatesInDoubleAndRoundsToNearestFixed) {
    // Set in raw fixed-point units, where a step of 1 is the smallest possible and rounding shows
    // directly. Halves go away from zero, for negative values too.
    host.SetKeyframe(fake::kSpot, 0, ParamValue::PointFixed(0, -10));
    host.SetKeyframe(fake::kSpot, 400, ParamValue::PointFixed(3, 5));
    // A quarter of the way: 0.75 -> 1 and -6.25 -> -6; halfway 1.5 -> 2, -2.5 -> -3.
    const auto q = host.ValueAt(fake::kSpot, 100);
    EXPECT_EQ(q.x, 1);
    EXPECT_EQ(q.y, -6);
    const auto h = host.ValueAt(fake::kSpot, 200);
    EXPECT_EQ(h.x, 2);
    EXPECT_EQ(h.y, -3);
    EXPECT_EQ(host.ValueAt(fake::kSpot, 500), ParamValue::PointFixed(3, 5));
    // Point takes pixels and scales by 65536: 10.5 * 65536 = 688128.
    EXPECT_EQ(ParamValue::Point(10.5, -1).x, 688128);
    EXPECT_EQ(ParamValue::Point(10.5, -1).y, -65536);
}

TEST_F(Keyframes, CheckboxPopupAndPathHoldUntilTheNextKey) {
    host.SetKeyframe(fake::kToggle, 100, ParamValue::Checkbox(1));
    host.SetKeyframe(fake::kToggle, 300, ParamValue::Checkbox(0));
    host.SetKeyframe(fake::kChoice, 100, ParamValue::Popup(1));
    host.SetKeyframe(fake::kChoice, 300, ParamValue::Popup(3));
    host.SetKeyframe(fake::kMask, 100, ParamValue::Path(1001));
    host.SetKeyframe(fake::kMask, 300, ParamValue::Path(1002));
    // Time 0 lies before the first key and takes its value, and 299 is the last unit before the
    // next key. A blend would already show another value there.
    for (A_long t : {0, 100, 299}) {
        EXPECT_EQ(host.ValueAt(fake::kToggle, t).integer, 1) << t;
        EXPECT_EQ(host.ValueAt(fake::kChoice, t).integer, 1) << t;
        EXPECT_EQ(host.ValueAt(fake::kMask, t).path, 1001u) << t;
    }
    for (A_long t : {300, 1000}) {
        EXPECT_EQ(host.ValueAt(fake::kToggle, t).integer, 0) << t;
        EXPECT_EQ(host.ValueAt(fake::kChoice, t).integer, 3) << t;
        EXPECT_EQ(host.ValueAt(fake::kMask, t).path, 1002u) << t;
    }
}

TEST_F(Keyframes, StaticValueDropsKeysAndWrongKindIsRefused) {
    host.SetKeyframe(fake::kAmount, 0, ParamValue::Float(1));
    host.SetKeyframe(fake::kAmount, 100, ParamValue::Float(2));
    EXPECT_TRUE(host.IsAnimated(fake::kAmount));
    // Setting a plain value removes both keys, so time 50 reads 7 and not the 1.5 they would give.
    host.SetValue(fake::kAmount, ParamValue::Float(7));
    EXPECT_FALSE(host.IsAnimated(fake::kAmount));
    EXPECT_DOUBLE_EQ(host.ValueAt(fake::kAmount, 50).number, 7);
    // Three refusals: a value of another kind, a group, which holds no value, and an index beyond
    // the nine parameters.
    EXPECT_THROW(host.SetValue(fake::kAmount, ParamValue::Checkbox(1)), hostsim::HostError);
    EXPECT_THROW(host.SetValue(fake::kGroup, ParamValue::Float(1)), hostsim::HostError);
    EXPECT_THROW(host.SetValue(99, ParamValue::Float(1)), hostsim::HostError);
}

TEST_F(Keyframes, ChangedValueBecomesAKeyWhenAnimatedElseTheStaticValue) {
    // Static: the whole timeline takes the new value.
    auto r = host.UserChangedParam(fake::kAmount, 200);
    EXPECT_EQ(r.changed, std::vector<PF_ParamIndex>{fake::kAmount});
    EXPECT_DOUBLE_EQ(host.ValueAt(fake::kAmount, 0).number, 42);
    EXPECT_FALSE(host.IsAnimated(fake::kAmount));

    // Animated: a key at the change's time, the other keys kept.
    host.SetKeyframe(fake::kAmount, 0, ParamValue::Float(0));
    host.SetKeyframe(fake::kAmount, 400, ParamValue::Float(0));
    host.UserChangedParam(fake::kAmount, 200);
    EXPECT_DOUBLE_EQ(host.ValueAt(fake::kAmount, 200).number, 42);
    // Halfway between the old key, 0 at time 0, and the new one, 42 at time 200. A reading of 21
    // shows that the old key survived.
    EXPECT_DOUBLE_EQ(host.ValueAt(fake::kAmount, 100).number, 21);
    EXPECT_DOUBLE_EQ(host.ValueAt(fake::kAmount, 400).number, 0);
}

TEST_F(Keyframes, RenderSeesTheValueAtItsFrame) {
    host.SetKeyframe(fake::kAmount, host.FrameTime(0), ParamValue::Float(0));
    // Frame 10 is at time 1000, so the slider gains 10 a frame and frame 3 reads 30. In 8 bits the
    // fake effect writes that number unchanged into every channel.
    host.SetKeyframe(fake::kAmount, host.FrameTime(10), ParamValue::Float(100));
    hostsim::Frame out(4, 3, hostsim::Depth::k8);
    ASSERT_EQ(host.Render(host.FrameTime(3), out).err, PF_Err_NONE);
    EXPECT_EQ(out.Get(2, 1).r, 30);
    const auto calls = host.Calls(hostsim::Call::CheckoutParam);
    ASSERT_FALSE(calls.empty());
    // The log shows the effect asked for the value at frame 3's own time, 3 * 100, in the host's
    // scale.
    EXPECT_EQ(calls.back().time, 300);
    EXPECT_EQ(calls.back().scale, 2400u);
}

TEST_F(Keyframes, MaskVerticesInterpolateAndHoldOnCountChange) {
    const PF_PathID id = host.AddMask("M", hostsim::Vertices({{0, 0}, {10, 0}, {10, 10}}));
    // The first two keys have three vertices each and blend vertex by vertex: halfway, the third
    // one's y is (10 + 20) / 2 = 15.
    host.SetMaskKeyframe(id, 0, hostsim::Vertices({{0, 0}, {10, 0}, {10, 10}}));
    host.SetMaskKeyframe(id, 200, hostsim::Vertices({{10, 0}, {20, 0}, {20, 20}}));
    host.SetMaskKeyframe(id, 400, hostsim::Vertices({{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    auto v = host.MaskAt(id, 100);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_DOUBLE_EQ(v[0].x, 5);
    EXPECT_DOUBLE_EQ(v[2].y, 15);
    EXPECT_EQ(host.MaskAt(id, 300).size(), 3u);  // held: the next key has four vertices
    // Holding means the whole outline of the key at 200 stays in place, so its first vertex is
    // still at x = 10.
    EXPECT_DOUBLE_EQ(host.MaskAt(id, 300)[0].x, 10);
    EXPECT_EQ(host.MaskAt(id, 400).size(), 4u);
}

TEST_F(Keyframes, NamesResolveInsideGroupsAndAmbiguityIsAnError) {
    EXPECT_EQ(host.Index("Choice"), fake::kChoice);
    EXPECT_EQ(host.Index("Stuff"), fake::kGroup);
    EXPECT_EQ(host.Index("Stuff/Amount"), fake::kAmount);
    // Two sliders carry this name, one inside the group and one after it. The host must refuse
    // rather than pick one, and an unknown name is refused in the same way.
    EXPECT_THROW(host.Index("Amount"), hostsim::HostError);
    EXPECT_THROW(host.Index("Nothing"), hostsim::HostError);
    host.SetValue("Stuff/Amount", ParamValue::Float(3));
    EXPECT_DOUBLE_EQ(host.ValueAt(fake::kAmount, 0).number, 3);
    // Strings the module pointed to are the host's own copies.
    EXPECT_STREQ(host.Def(fake::kChoice).u.pd.u.namesptr, "One|Two|Three");
}

}  // namespace
