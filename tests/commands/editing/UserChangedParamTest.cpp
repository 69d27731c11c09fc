// A user's change of a region control, through the real module: the scale
// link, the anchor on a newly chosen mask, the hidden caches and the request
// for a new render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "EditingHost.h"

namespace editing {
namespace {

using corvane::RegionParamMap;

constexpr A_long kForce = hostsim::values::kOutFlagForceRerender;
constexpr A_long kRefresh = hostsim::values::kOutFlagRefreshUi;

// How the caches are read back: through the host's checkout at the current
// time, or from the command's array when the host refuses every checkout.
enum class Reads { kCheckout, kArray };
const char* ReadsName(Reads r) {
    return r == Reads::kCheckout ? "checkout" : "array";
}

// ---------------------------------------------------------------------------
// Scale link

enum class Role { kLink, kScale, kScaleX, kScaleY };

PF_ParamIndex IndexOf(const RegionParamMap& m, Role role) {
    switch (role) {
        case Role::kLink:
            return m.linkScaleParam;
        case Role::kScale:
            return m.scaleParam;
        case Role::kScaleX:
            return m.scaleXParam;
        case Role::kScaleY:
            return m.scaleYParam;
    }
    // No listed role gets here. The switch has no default, so a compiler that warns about
    // unhandled enumerators can point here when a role is added.
    return -1;
}

// The first three numbers are what the host holds when the command arrives, the want values what
// it holds afterwards. The written list names scale controls only; the test adds the two scale
// caches itself for cases that act.
struct LinkCase {
    const char* name;
    bool linked;  // the link as the host holds it when the change arrives
    double scale, scaleX, scaleY;
    Role changed;
    bool acts;  // false: nothing written, no flag
    double wantScale, wantX, wantY;
    std::vector<Role> written;
};

// Turning the link on makes Scale X the source: with 100, 50 and 200, Scale and Scale Y both
// become 50. Turning it off spreads Scale instead, so 150 replaces 30 and 70. While linked, a
// Scale change is copied to both axes. While unlinked, a change of either axis sets Scale to Scale
// X, so changing Scale Y to 80 beside a Scale X of 50 gives a Scale of 50. The last three cases
// change a control that the link state rules out, and nothing happens.
const std::vector<LinkCase> kLinkCases = {
    {"link takes Scale X",
     true,
     100,
     50,
     200,
     Role::kLink,
     true,
     50,
     50,
     50,
     {Role::kScale, Role::kScaleY}},
    {"unlink spreads Scale",
     false,
     150,
     30,
     70,
     Role::kLink,
     true,
     150,
     150,
     150,
     {Role::kScaleX, Role::kScaleY}},
    {"linked Scale change",
     true,
     120,
     50,
     200,
     Role::kScale,
     true,
     120,
     120,
     120,
     {Role::kScaleX, Role::kScaleY}},
    {"unlinked Scale Y change",
     false,
     100,
     50,
     80,
     Role::kScaleY,
     true,
     50,
     50,
     80,
     {Role::kScale}},
    {"unlinked Scale X change",
     false,
     100,
     65,
     80,
     Role::kScaleX,
     true,
     65,
     65,
     80,
     {Role::kScale}},
    {"unlinked Scale change", false, 130, 50, 80, Role::kScale, false, 130, 50, 80, {}},
    {"linked Scale X change", true, 100, 50, 80, Role::kScaleX, false, 100, 50, 80, {}},
    {"linked Scale Y change", true, 100, 50, 80, Role::kScaleY, false, 100, 50, 80, {}},
};

// Runs 2 ways of reading, 3 regions and 8 cases, 48 combinations, each on a fresh host so that no
// value, pushed update or injected fault carries over.
TEST(ScaleLink, Table) {
    for (const Reads reads : {Reads::kCheckout, Reads::kArray}) {
        for (const int region : {1, 5, 8}) {
            for (const LinkCase& c : kLinkCases) {
                SCOPED_TRACE(std::string(c.name) + ", region " + std::to_string(region) +
                             ", reads " + ReadsName(reads));
                auto host = MakeHost();
                const RegionParamMap& m = MapOf(region);
                // The host already holds the new value when the command arrives, so a link case
                // sets the checkbox to the state the user has just chosen.
                host->SetValue(m.linkScaleParam, ParamValue::Checkbox(c.linked ? 1 : 0));
                host->SetValue(m.scaleParam, ParamValue::Float(c.scale));
                host->SetValue(m.scaleXParam, ParamValue::Float(c.scaleX));
                host->SetValue(m.scaleYParam, ParamValue::Float(c.scaleY));
                // Injected after the values are in place and just before the command, so the
                // refusals meet the command's own checkouts.
                if (reads == Reads::kArray) host->InjectFault({.call = Call::CheckoutParam});
                const auto before = Snapshot(*host);

                const CommandResult r = host->UserChangedParam(IndexOf(m, c.changed));
                ExpectBalanced(*host, r);
                EXPECT_EQ(r.err, PF_Err_NONE);

                std::set<PF_ParamIndex> want;
                for (Role w : c.written) want.insert(IndexOf(m, w));
                // An acting change writes both caches even if one axis kept its value; the Scale Y
                // case still reports the Scale X cache.
                if (c.acts) want.insert({m.scaleXCacheParam, m.scaleYCacheParam});
                // Compared as sets, so neither the order of the writes nor a repeated index
                // matters.
                EXPECT_EQ(std::set<PF_ParamIndex>(r.changed.begin(), r.changed.end()), want);
                // The list above holds what the command reported as changed. This compares the
                // stored values of all parameters, so a value that moved without being reported
                // fails too.
                ExpectOnlyChanged(before, Snapshot(*host), want);

                EXPECT_EQ(host->ValueAt(m.scaleParam, 0).number, c.wantScale);
                EXPECT_EQ(host->ValueAt(m.scaleXParam, 0).number, c.wantX);
                EXPECT_EQ(host->ValueAt(m.scaleYParam, 0).number, c.wantY);

                if (!c.acts) {
                    EXPECT_FALSE(r.outTouched);
                    continue;
                }
                EXPECT_TRUE(r.out.out_flags & kForce);

                // The caches take what a read at the current time gives: the
                // host's value from before this command's writes, or the
                // array's when the checkout is refused.
                const bool fromArray = reads == Reads::kArray;
                // In the first case the host still gives the old Scale of 100 on checkout, so both
                // caches take 100, while the array already holds 50. In the unlink case the caches
                // take 30 and 70 by checkout but 150 and 150 from the array. For an unlinked Scale
                // Y change both ways agree on 50 and 80, since the command writes neither axis.
                const double x = c.linked ? (fromArray ? c.wantScale : c.scale)
                                          : (fromArray ? c.wantX : c.scaleX);
                const double y = c.linked ? (fromArray ? c.wantScale : c.scale)
                                          : (fromArray ? c.wantY : c.scaleY);
                EXPECT_EQ(host->ValueAt(m.scaleXCacheParam, 0).number, x);
                EXPECT_EQ(host->ValueAt(m.scaleYCacheParam, 0).number, y);

                // Only a link change refreshes the panel, and only this region's.
                const bool link = c.changed == Role::kLink;
                EXPECT_EQ((r.out.out_flags & kRefresh) != 0, link);
                // A pushed update or a set hidden flag leaves a value behind in the host, so
                // having none shows that the region was left alone.
                for (int other = 1; other <= 8; ++other) {
                    const RegionParamMap& o = MapOf(other);
                    const bool pushed = link && other == region;
                    EXPECT_EQ(host->LastUiUpdate(o.scaleParam).has_value(), pushed) << other;
                    EXPECT_EQ(host->StreamHidden(o.scaleXParam).has_value(), pushed) << other;
                }
                if (link) {
                    ExpectGreyed(*host, m, c.linked);
                    ExpectHidden(*host, m, c.linked);
                }
            }
        }
    }
}

// A panel refresh that fails after the link edits: its error is the result,
// and the edits and the render request stay.
TEST(ScaleLink, PanelErrorAfterLinkEditsIsReturned) {
    // With the link on and Scale X at 40, the edits copy 40 to Scale and Scale Y before the panel
    // step runs into the fault.
    auto host = MakeHost();
    const RegionParamMap& m = MapOf(2);
    host->SetValue(m.linkScaleParam, ParamValue::Checkbox(1));
    host->SetValue(m.scaleXParam, ParamValue::Float(40));
    host->InjectFault({.call = Call::SetDynamicStreamFlag, .nth = 2, .err = 1234});

    const CommandResult r = host->UserChangedParam(m.linkScaleParam);
    // The failure comes in the middle of the hiding calls, so the streams, the effect and the
    // suites acquired by then must still be given back.
    ExpectBalanced(*host, r);
    EXPECT_EQ(r.err, 1234);
    EXPECT_TRUE(r.out.out_flags & kForce);
    // The render request survives the error, but the panel refresh is asked for only when the
    // panel step succeeds.
    EXPECT_FALSE(r.out.out_flags & kRefresh);
    EXPECT_EQ(std::set<PF_ParamIndex>(r.changed.begin(), r.changed.end()),
              (std::set<PF_ParamIndex>{m.scaleParam, m.scaleYParam, m.scaleXCacheParam,
                                       m.scaleYCacheParam}));
}

// ---------------------------------------------------------------------------
// Anchor on a new mask

constexpr PF_Fixed kMaxFixed = std::numeric_limits<PF_Fixed>::max();
// PF_Fixed has 16 fraction bits in a signed 32-bit integer, so it spans -32768 to one step,
// 1/65536, below 32768.
constexpr PF_Fixed kMinFixed = std::numeric_limits<PF_Fixed>::min();

// A square centred on the given point, so its area centroid is that point and a case can name the
// anchor it expects directly.
std::vector<PF_PathVertex> Box(double cx, double cy, double half = 1.0) {
    return hostsim::Vertices({{cx - half, cy - half},
                              {cx + half, cy - half},
                              {cx + half, cy + half},
                              {cx - half, cy + half}});
}

// The wanted anchor is in raw 16.16 units: 50 is written as 50 * 65536 = 3276800.
struct AnchorCase {
    const char* name;
    std::vector<PF_PathVertex> mask;
    PF_Fixed wantX, wantY;
};

TEST(MaskAnchor, CentroidTable) {
    // 0.75 of a 16.16 step past a whole pixel: truncation and rounding differ.
    const double past = 10.0 + 0.75 / 65536.0;
    // The later rows pin the conversion to 16.16. 10.99999 scales to about 720895.34 and becomes
    // 720895, and -0.00001 scales to about -0.66 and becomes 0, where rounding or flooring would
    // give -1. 655360.75 drops its fraction in both signs. 32768 scales to 2^31, one more than the
    // largest value, and is held at the maximum, while -32768 is exactly the minimum. Larger
    // distances stop at the same two ends instead of wrapping.
    const std::vector<AnchorCase> cases = {
        {"square", hostsim::Vertices({{0, 0}, {100, 0}, {100, 100}, {0, 100}}), 3276800, 3276800},
        {"rectangle", hostsim::Vertices({{10, 10}, {110, 10}, {110, 60}, {10, 60}}), 3932160,
         2293760},
        {"rectangle reversed", hostsim::Vertices({{10, 60}, {110, 60}, {110, 10}, {10, 10}}),
         3932160, 2293760},
        {"collinear: box centre", hostsim::Vertices({{0, 0}, {10, 5}, {4, 2}, {20, 10}}), 655360,
         327680},
        {"just under 11, just under 0", Box(10.99999, -0.00001), 720895, 0},
        {"truncated toward zero", Box(past, -past), 655360, -655360},
        {"at the ends of the range", Box(32768, -32768), kMaxFixed, kMinFixed},
        {"far away saturates", Box(1e6, -1e7, 10), kMaxFixed, kMinFixed},
        {"far away, other side", Box(-5e9, 4e12, 10), kMinFixed, kMaxFixed},
    };
    for (const Reads reads : {Reads::kCheckout, Reads::kArray}) {
        for (const AnchorCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", reads " + ReadsName(reads));
            auto host = MakeHost();
            const RegionParamMap& m = MapOf(3);
            const PF_PathID id = host->AddMask("mask", c.mask);
            host->SetValue(m.maskParam, ParamValue::Path(id));
            // An anchor that matches no expected result, so a missing write shows, and so does
            // whether the caches read the old or the new anchor.
            host->SetValue(m.anchorParam, ParamValue::Point(7, -9));
            if (reads == Reads::kArray) host->InjectFault({.call = Call::CheckoutParam});
            const auto before = Snapshot(*host);

            const CommandResult r = host->UserChangedParam(m.maskParam);
            ExpectBalanced(*host, r);
            EXPECT_EQ(r.err, PF_Err_NONE);
            EXPECT_TRUE(r.out.out_flags & kForce);
            // The mask parameter is not in the set: the host already holds the user's choice, and
            // the command writes just the anchor and its two caches.
            const std::set<PF_ParamIndex> want = {m.anchorParam, m.anchorXCacheParam,
                                                  m.anchorYCacheParam};
            EXPECT_EQ(std::set<PF_ParamIndex>(r.changed.begin(), r.changed.end()), want);
            ExpectOnlyChanged(before, Snapshot(*host), want);

            const ParamValue anchor = host->ValueAt(m.anchorParam, 0);
            EXPECT_EQ(anchor.x, c.wantX);
            EXPECT_EQ(anchor.y, c.wantY);
            // The caches read the anchor at the current time: the host still
            // gives the old one, the array the new one.
            const bool fromArray = reads == Reads::kArray;
            // For the square, the X cache takes 7 by checkout and 3276800 / 65536 = 50 from the
            // array. Exact comparison works because a double holds any 32-bit integer divided by
            // 65536 without rounding.
            EXPECT_EQ(host->ValueAt(m.anchorXCacheParam, 0).number,
                      fromArray ? c.wantX / 65536.0 : 7.0);
            EXPECT_EQ(host->ValueAt(m.anchorYCacheParam, 0).number,
                      fromArray ? c.wantY / 65536.0 : -9.0);
        }
    }
}

// Outlines that give no usable polygon or no centroid: nothing is written,
// a new render is still asked for.
TEST(MaskAnchor, NoUsableOutlineWritesNothing) {
    // Each row spoils one thing between the mask parameter and a centroid, and the flags say which
    // step of the setup below differs from the normal one.
    struct Case {
        const char* name;
        std::vector<PF_PathVertex> mask;
        bool closed;
        bool useMask;  // false: the parameter holds no mask
        bool deleteMask;
        bool refuseCheckout;
    };
    const auto square = hostsim::Vertices({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    // The NaN row has enough vertices and a closed outline, so it fails on its coordinates alone.
    // Converting NaN to an integer is undefined in C++, so no anchor may be made from it.
    const std::vector<Case> cases = {
        {"no mask chosen", square, true, false, false, false},
        {"open mask", square, false, true, false, false},
        {"two segments", hostsim::Vertices({{0, 0}, {100, 50}}), true, true, false, false},
        {"mask deleted", square, true, true, true, false},
        {"checkout refused", square, true, true, false, true},
        {"NaN vertex", hostsim::Vertices({{0, 0}, {NAN, 0}, {100, 100}, {0, 100}}), true, true,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = MakeHost();
        const RegionParamMap& m = MapOf(6);
        const PF_PathID id = host->AddMask("mask", c.mask, c.closed);
        // The mask is added to the host in all the cases; an id of 0 is what stands for no choice.
        host->SetValue(m.maskParam, ParamValue::Path(c.useMask ? id : 0));
        host->SetValue(m.anchorParam, ParamValue::Point(3, 4));
        // Deleted after the parameter was set, so the command meets a choice whose mask no longer
        // exists.
        if (c.deleteMask) host->DeleteMask(id);
        if (c.refuseCheckout) host->InjectFault({.call = Call::CheckoutPath});
        const auto before = Snapshot(*host);

        const CommandResult r = host->UserChangedParam(m.maskParam);
        ExpectBalanced(*host, r);
        // A mask that cannot be read is not an error for the user's change: even a refused path
        // checkout ends in success.
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_TRUE(r.out.out_flags & kForce);
        // Not even the anchor caches are rewritten, unlike after a successful anchor write, where
        // both are reported.
        EXPECT_TRUE(r.changed.empty());
        ExpectOnlyChanged(before, Snapshot(*host), {});
    }
}

TEST(MaskAnchor, AnimatedMaskIsReadAtTheChangeTime) {
    auto host = MakeHost();
    const RegionParamMap& m = MapOf(4);
    const PF_PathID id = host->AddMask("mask", Box(0, 0, 10));
    host->SetMaskKeyframe(id, 0, Box(0, 0, 10));
    host->SetMaskKeyframe(id, 200, Box(40, 20, 10));
    host->SetValue(m.maskParam, ParamValue::Path(id));

    // Time 100 is halfway between the keyframes, so the outline's centre has moved from (0, 0) to
    // (20, 10). Reading the mask at time 0 would leave the anchor at the origin.
    const CommandResult r = host->UserChangedParam(m.maskParam, 100);
    ExpectBalanced(*host, r);
    const ParamValue anchor = host->ValueAt(m.anchorParam, 100);
    EXPECT_EQ(anchor.x, 20 * 65536);
    EXPECT_EQ(anchor.y, 10 * 65536);
}

// ---------------------------------------------------------------------------
// Caches of position, anchor, opacity and rotation; the other controls

// Animated controls: the cache takes the value at the change's time.
TEST(Caches, TakeTheValueAtTheChangeTime) {
    // All the cases share this host, since a change here writes caches and leaves the animated
    // controls as they are.
    auto host = MakeHost();
    const RegionParamMap& m = MapOf(7);
    host->SetKeyframe(m.positionParam, 0, ParamValue::Point(0, 0));
    host->SetKeyframe(m.positionParam, 200, ParamValue::Point(20, -40));
    host->SetKeyframe(m.anchorParam, 0, ParamValue::Point(-8, 2.5));
    host->SetKeyframe(m.anchorParam, 200, ParamValue::Point(8, 2.5));
    host->SetKeyframe(m.opacityParam, 0, ParamValue::Float(20));
    host->SetKeyframe(m.opacityParam, 200, ParamValue::Float(60));
    host->SetKeyframe(m.rotationParam, 0, ParamValue::Float(-90));
    host->SetKeyframe(m.rotationParam, 200, ParamValue::Float(30));

    struct Case {
        const char* name;
        PF_ParamIndex changed;
        std::vector<std::pair<PF_ParamIndex, double>> caches;
    };
    // Time 100 is the midpoint of each pair of keyframes: X position 0 to 20 gives 10, Y position
    // 0 to -40 gives -20, opacity 20 to 60 gives 40 and rotation -90 to 30 gives -30. Anchor Y is
    // 2.5 at both ends and stays there.
    const std::vector<Case> cases = {
        {"position", m.positionParam, {{m.positionXCacheParam, 10}, {m.positionYCacheParam, -20}}},
        {"anchor", m.anchorParam, {{m.anchorXCacheParam, 0}, {m.anchorYCacheParam, 2.5}}},
        {"opacity", m.opacityParam, {{m.opacityCacheParam, 40}}},
        {"rotation", m.rotationParam, {{m.rotationCacheParam, -30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, so caches written by earlier cases count as the starting state
        // and not as changes.
        const auto before = Snapshot(*host, 100);
        const CommandResult r = host->UserChangedParam(c.changed, 100);
        ExpectBalanced(*host, r);
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_TRUE(r.out.out_flags & kForce);
        std::set<PF_ParamIndex> want;
        for (const auto& [index, value] : c.caches) {
            want.insert(index);
            EXPECT_EQ(host->ValueAt(index, 100).number, value) << index;
        }
        EXPECT_EQ(std::set<PF_ParamIndex>(r.changed.begin(), r.changed.end()), want);
        ExpectOnlyChanged(before, Snapshot(*host, 100), want);
    }
}

// Controls that only ask for a render, and indices that are nobody's.
TEST(Caches, OtherControls) {
    struct Case {
        const char* name;
        PF_ParamIndex index;
        bool rerender;
    };
    const RegionParamMap& m = MapOf(2);
    // A region's group start sits just before its Enable control and its group end just after
    // Opacity, so these two rows test the indices that border the region's controls. The cache
    // rows show that a change reported for a cache asks for nothing.
    const std::vector<Case> cases = {
        {"Enable", m.enableParam, true},
        {"Composite Mode", corvane::kCompositeModeParam, true},
        {"Quality", corvane::kQualityParam, true},
        {"input layer", corvane::kInputLayerParam, false},
        {"group start", m.enableParam - 1, false},
        {"group end", m.opacityParam + 1, false},
        {"a cache", m.positionXCacheParam, false},
        {"last cache", corvane::kNumParams - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = MakeHost();
        const auto before = Snapshot(*host);
        const CommandResult r = host->UserChangedParam(c.index);
        ExpectBalanced(*host, r);
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_TRUE(r.changed.empty());
        // Compares the whole flag word, so a panel refresh or any other extra flag fails the case
        // as well.
        EXPECT_EQ(r.out.out_flags, c.rerender ? kForce : 0);
        ExpectOnlyChanged(before, Snapshot(*host), {});
    }
}

// Every control of region 5 changed in turn, with the other regions holding
// values of their own: only region 5's parameters may move.
TEST(Caches, ChangeInRegionFiveTouchesNoOtherRegion) {
    auto host = MakeHost();
    for (int region = 1; region <= 8; ++region) {
        const RegionParamMap& o = MapOf(region);
        // The values depend on the region number, so one copied from or to the wrong region would
        // show. Region 5 starts with Scale 50, Scale X 55, Scale Y 60 and, as 5 is odd, the link
        // on.
        host->SetValue(o.positionParam, ParamValue::Point(region, -region));
        host->SetValue(o.anchorParam, ParamValue::Point(2 * region, 3 * region));
        host->SetValue(o.linkScaleParam, ParamValue::Checkbox(region % 2));
        host->SetValue(o.scaleParam, ParamValue::Float(10 * region));
        host->SetValue(o.scaleXParam, ParamValue::Float(11 * region));
        host->SetValue(o.scaleYParam, ParamValue::Float(12 * region));
        host->SetValue(o.rotationParam, ParamValue::Float(-region));
        host->SetValue(o.opacityParam, ParamValue::Float(90 - region));
    }
    const RegionParamMap& m = MapOf(5);
    const PF_PathID id = host->AddMask("mask", Box(50, 50, 20));
    host->SetValue(m.maskParam, ParamValue::Path(id));

    std::set<PF_ParamIndex> region5;
    // The region's controls are one run of indices from group start to group end. Its caches lie
    // outside that run and are added one by one.
    for (PF_ParamIndex i = m.enableParam - 1; i <= m.opacityParam + 1; ++i) region5.insert(i);
    region5.insert({m.positionXCacheParam, m.positionYCacheParam, m.anchorXCacheParam,
                    m.anchorYCacheParam, m.scaleXCacheParam, m.scaleYCacheParam,
                    m.rotationCacheParam, m.opacityCacheParam});

    // The link is listed twice so that both states are covered. The first time it goes off, and
    // Scale, Scale X and Scale Y are then changed unlinked; the second time it goes back on, and
    // Scale and Scale Y are changed linked. The host is kept throughout, so the order matters.
    const PF_ParamIndex controls[] = {
        m.enableParam, m.maskParam,     m.positionParam, m.anchorParam,    m.linkScaleParam,
        m.scaleParam,  m.scaleXParam,   m.scaleYParam,   m.linkScaleParam, m.scaleParam,
        m.scaleYParam, m.rotationParam, m.opacityParam};
    for (const PF_ParamIndex changed : controls) {
        SCOPED_TRACE(changed);
        // The command does not flip the checkbox itself, so the new state is stored first. The
        // snapshot below is taken afterwards, which keeps this flip out of the comparison.
        if (changed == m.linkScaleParam) {
            const bool linked = host->ValueAt(m.linkScaleParam, 0).integer != 0;
            host->SetValue(m.linkScaleParam, ParamValue::Checkbox(linked ? 0 : 1));
        }
        const auto before = Snapshot(*host);
        const CommandResult r = host->UserChangedParam(changed);
        ExpectBalanced(*host, r);
        EXPECT_EQ(r.err, PF_Err_NONE);
        for (PF_ParamIndex i : r.changed) EXPECT_TRUE(region5.count(i)) << i;
        ExpectOnlyChanged(before, Snapshot(*host), region5);
        // The host is never replaced in this loop, so a panel update pushed to another region by
        // an earlier control would still be seen here.
        for (int region : {1, 2, 3, 4, 6, 7, 8}) {
            EXPECT_FALSE(host->LastUiUpdate(MapOf(region).scaleParam).has_value()) << region;
        }
    }
}

// ---------------------------------------------------------------------------
// Missing records

TEST(UserChangedParam, MissingRecords) {
    // Each row takes away one record. Without the extra record there is no index to act on, and
    // the command succeeds without doing anything; a missing parameter array or in_data gives an
    // error.
    struct Case {
        const char* name;
        PF_ParamIndex index;
        bool noExtra, noParams, noInData;
        PF_Err want;
    };
    const RegionParamMap& m = MapOf(1);
    const std::vector<Case> cases = {
        {"no extra record", m.scaleParam, true, false, false, PF_Err_NONE},
        {"no parameter array", m.scaleParam, false, true, false,
         hostsim::values::kErrBadCallbackParam},
        {"mask without in_data", m.maskParam, false, false, true,
         hostsim::values::kErrBadCallbackParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = MakeHost();
        const PF_PathID id = host->AddMask("mask", Box(5, 5, 5));
        // A mask is chosen so that the row without in_data has a real outline to read, and cannot
        // pass just because there was nothing to do.
        host->SetValue(m.maskParam, ParamValue::Path(id));
        const auto before = Snapshot(*host);
        PF_UserChangedParamExtra extra{c.index};
        // The callback gets the record pointers by reference and nulls one of them, so the module
        // receives the call with that record absent while the host keeps its own.
        const CommandResult r = host->Command(
            PF_Cmd_USER_CHANGED_PARAM, 0, nullptr, &extra,
            [&](PF_InData*& in, PF_OutData*&, PF_ParamDef**& params, PF_LayerDef*&, void*& ex) {
                if (c.noExtra) ex = nullptr;
                if (c.noParams) params = nullptr;
                if (c.noInData) in = nullptr;
            });
        ExpectBalanced(*host, r);
        EXPECT_EQ(r.err, c.want);
        // In all three cases the output record stays as it was, so not even a new render is asked
        // for.
        EXPECT_FALSE(r.outTouched);
        EXPECT_TRUE(r.changed.empty());
        ExpectOnlyChanged(before, Snapshot(*host), {});
    }
}

}  // namespace
}  // namespace editing
